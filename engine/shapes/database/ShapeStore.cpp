/*
 * Builds the catalogue and loading state the store owns, and answers class queries from a
 * per-shape cache before matching the shape's tree path against the vocabulary.
 */
#include "engine/shapes/database/ShapeStore.h"

#include "engine/foundation/util/Log.h"
#include "engine/shapes/database/ShapeCatalogue.h"
#include "engine/shapes/database/ShapeLoading.h"
#include "engine/shapes/database/ShapeTree.h"

ShapeStore::ShapeStore(const INIFile& configuration)
    : m_catalogue(std::make_unique<ShapeCatalogue>(configuration)), m_loading(std::make_unique<ShapeLoading>()) {}

// Defined here, where ShapeCatalogue and ShapeLoading are complete types, as unique_ptr needs to
// delete them.
ShapeStore::~ShapeStore() = default;

std::string ShapeStore::classOf(ShapeId id) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::string cached;
  if (m_catalogue->className(id, cached))
    return cached;
  const ShapeTreeEntry* entry = m_catalogue->entryOf(static_cast<std::uint32_t>(id));
  // Returning before keepClassName leaves the miss unremembered, so a later call looks again.
  if (!entry) {
    LOG_ERROR("Failed condition: it != m_ShapeIDToShapeTreeEntry.end()");
    return std::string();
  }
  const std::string className = m_vocabulary.classOfPath(entry->getPath());
  m_catalogue->keepClassName(id, className);
  return className;
}
