/*
 * Keeps a provider's properties in a list and a name trie, and raises the matching signal only
 * after both are updated, so handlers see the new state.
 */
#include "engine/image/PropertyProvider.h"

#include <algorithm>

namespace props {

void PropertyProvider::addProperty(const std::string& name, IProperty* property,
                                   const std::string& a, const std::string& b) {
  m_properties.push_back(property);
  auto& node = m_byName.findOrCreate(name);
  node.value = property;
  node.hasValue = true;
  OnPropertyAdd()(this, property, a, b);
}

void PropertyProvider::removeProperty(const std::string& name, IProperty* property,
                                      const std::string& a, const std::string& b) {
  auto it = std::find(m_properties.begin(), m_properties.end(), property);
  if (it != m_properties.end()) m_properties.erase(it);
  if (auto* node = m_byName.find(name)) {
    node->value = nullptr;
    node->hasValue = false;
  }
  OnPropertyRemove()(this, property, a, b);
}

IProperty* PropertyProvider::findProperty(const std::string& name) {
  auto* node = m_byName.find(name);
  // A name that is only a prefix of a stored one reaches a node without a value, so hasValue
  // decides.
  return node && node->hasValue ? node->value : nullptr;
}

} // namespace props
