#pragma once
// A named object that registers properties by name and announces every
// added or removed property through the two process-wide property signals.

#include "engine/foundation/callback/PropertySignals.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace props {

class IProperty {
public:
  virtual ~IProperty() = default;
};

// A character trie from names to values; each node maps a character to its
// child and may hold a value.
template <typename K, typename V> class Trie {
public:
  struct Node {
    std::map<K, std::unique_ptr<Node>> children;
    bool hasValue = false;
    V value{};
  };

  template <typename Seq> Node* find(const Seq& key) {
    Node* node = &m_root;
    for (const K& k : key) {
      auto it = node->children.find(k);
      if (it == node->children.end()) return nullptr;
      node = it->second.get();
    }
    return node;
  }

  template <typename Seq> Node& findOrCreate(const Seq& key) {
    Node* node = &m_root;
    for (const K& k : key) {
      std::unique_ptr<Node>& child = node->children[k];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
    return *node;
  }

private:
  Node m_root;
};

class PropertyProvider {
public:
  explicit PropertyProvider(const std::string& name) : m_name(name) {}
  PropertyProvider(const PropertyProvider&) = delete;
  PropertyProvider& operator=(const PropertyProvider&) = delete;

  // Registers `property` under `name` (replacing an earlier one of that
  // name), then raises OnPropertyAdd with the provider, property and texts.
  virtual void addProperty(const std::string& name, IProperty* property,
                           const std::string& a, const std::string& b);
  // Drops the first registration of `property` and the value stored under
  // `name`, then raises OnPropertyRemove.
  virtual void removeProperty(const std::string& name, IProperty* property,
                              const std::string& a, const std::string& b);
  virtual ~PropertyProvider() = default;

  static PropertySignal& OnPropertyAdd() { return propertyAddSignal(); }
  static PropertySignal& OnPropertyRemove() { return propertyRemoveSignal(); }

  const std::string& name() const { return m_name; }
  const std::vector<IProperty*>& properties() const { return m_properties; }
  // The property stored under `name`, or null.
  IProperty* findProperty(const std::string& name);

private:
  std::string m_name;
  std::vector<IProperty*> m_properties;
  Trie<char, IProperty*> m_byName;
};

} // namespace props
