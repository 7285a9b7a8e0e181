#pragma once
// The shape layer service: named layers that the user switches on and off
// as a whole. Configured layers group categories of the shape database per
// language; run-time layers, which the interface creates, hold individual
// renderables. Layer names compare byte for byte.
//
// Threads: the interface thread, the thread that selects a language and the
// region manager's worker call it, one at a time; it takes no lock itself.

#include <cstdint>
#include <string>
#include <vector>

using ShapeRenderableID = unsigned long long;

class ShapeLayerAPI {
public:
  using StringList = std::vector<std::string>;

  virtual ~ShapeLayerAPI() = default;

  // Rebuilds the configured layers for the applied language from the
  // configuration and the database's current categories, back to their
  // initial states; run-time layers stay.
  virtual void recreateLayerToShapetreeMappings() = 0;
  // Configured layers in configuration order, then run-time layers by name.
  virtual StringList listShapeLayers() const = 0;
  // Of a run-time layer; empty otherwise.
  virtual std::string getShapeLayerIcon(const std::string& name) const = 0;
  // Of a configured layer; empty otherwise.
  virtual std::string getShapeLayerButtonIcon(const std::string& name) const = 0;
  virtual bool isRenderingSwitchable(const std::string& name) const = 0;
  // Switches off the layer's exclusions, switches on its dependencies, then
  // its own categories.
  virtual void enableShapeRendering(const std::string& name) = 0;
  // The layer's own categories only.
  virtual void disableShapeRendering(const std::string& name) = 0;
  virtual void enableShapeCategoryRendering(const std::string& category) = 0;
  virtual void disableShapeCategoryRendering(const std::string& category) = 0;
  // Empty for an unknown key.
  virtual std::string mapKeyToShapeLayer(const std::string& key) const = 0;
  virtual bool isRenderingEnabled(const std::string& name) const = 0;
  // False when a layer of that name exists.
  virtual bool createShapeLayer(const std::string& name, const std::string& icon, bool switchable) = 0;
  // True when the renderable was not in the run-time layer yet.
  virtual bool addShapeRenderableToLayer(ShapeRenderableID renderableID, const std::string& name) = 0;
  virtual bool removeShapeRenderableFromLayer(ShapeRenderableID renderableID, const std::string& name) = 0;
  // Run-time layers only.
  virtual bool deleteShapeLayer(const std::string& name) = 0;
  virtual std::vector<ShapeRenderableID> listShapeRenderablesInLayer(const std::string& name) = 0;
  // Renderables, not shapes: a shape may have several.
  virtual std::uint64_t getShapeCount(const std::string& name) = 0;
  virtual StringList listShapeLayersContainingShapeFromCategory(const std::string& category) = 0;
  virtual StringList listShapeLayersContainingShapeFromClassList(const StringList& classes) = 0;
};
