#pragma once
// The engine services the shape bridge reaches, in memory: a shape database
// of shapes with class, name, category, attributes and vertices, whose free
// text filter reads names; a renderer that keeps each renderable's switches
// and style and answers scripted visibility, distances and marker
// positions; a shape layer service of named layers; and a navigation that
// records fly-tos. provideShapeServices hands all four to a fake engine.
//
// Threads: the test's thread; the renderer's state is guarded because the
// engine's start-up may read it from its own thread.

#include "engine/regions/tests/RecordingNavigation.h"
#include "engine/shapes/layers/ShapeLayerAPI.h"
#include "engine/shapes/render/ShapeStyle.h"
#include "tests/support/FakeShapeDatabase.h"
#include "engine/stages/tests/FakeRenderer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bridgetest {

class FakeEngine;

class FakeShapeEntry : public ::ShapeObject {
public:
  // `recordCategories`, when given, holds the categories that came with a
  // shape's record after it was made, which win.
  FakeShapeEntry(shapedatabase::ShapeId id, std::string name, std::string category,
                 std::map<std::string, std::string> attributes,
                 const std::map<shapedatabase::ShapeId, std::string>* recordCategories = nullptr)
      : m_id(id), m_name(std::move(name)), m_category(std::move(category)), m_attributes(std::move(attributes)),
        m_recordCategories(recordCategories) {}
  const shapedatabase::ShapeId& getID() const override { return m_id; }
  std::string getName() const override { return m_name; }
  std::string getCategory() const override;
  std::string getIconFilename() const override { return {}; }
  std::vector<std::string> listAttributes() const override;
  bool hasAttribute(const std::string& name) const override { return m_attributes.count(name) != 0; }
  std::string getAttributeValue(const std::string& name) const override;

private:
  shapedatabase::ShapeId m_id;
  std::string m_name;
  std::string m_category;
  std::map<std::string, std::string> m_attributes;
  const std::map<shapedatabase::ShapeId, std::string>* m_recordCategories;
};

class FakeShapeDatabaseService : public fakeshapes::FakeShapeDatabase {
public:
  struct Entry {
    ShapeId id = 0;
    std::string shapeClass;
    std::string name;
    std::string category;
    std::map<std::string, std::string> attributes;
    std::vector<Vector3<float>> vertices;
    ShapeRenderableID renderable = 0;
  };

  // Shapes in the order filterShapes lists them; the renderable is 1000 + id
  // unless given.
  Entry& add(ShapeId id, const std::string& shapeClass, const std::string& name, const std::string& category,
             std::map<std::string, std::string> attributes = {});
  // What the next tree build will see (a region change).
  void removeAll() { entries.clear(); }

  std::vector<Entry> entries;
  // Categories that a streamed shape's record brings after the shape was
  // handed out: its shape objects read them from then on.
  std::map<ShapeId, std::string> recordCategories;
  std::map<std::string, StringList> classAttributes;
  // Class name -> translation; the name itself when absent.
  std::map<std::string, std::string> translations;
  FlyToInformation flyTo{{47.5f, 11.25f}, 1500.0f, 800.0f};
  mutable int flyToQueries = 0;
  // Asks for a shape's renderable.
  mutable int renderableQueries = 0;

  StringList listClassAttributes(const std::string& className) const override;
  std::string translateClassName(const std::string& name) const override;
  FilterExpression filterByFreeformText(const std::string& text, bool caseSensitive) const override;
  std::vector<ShapeId> filterShapes(const FilterExpression& filter) const override;
  std::string getClass(ShapeId id) const override;
  bool shapeExists(const ShapeId& id) const override { return find(id) != nullptr; }
  std::shared_ptr<::ShapeObject> getShapeObject(const ShapeId& id) const override;
  ShapeRenderableID getShapeRenderableIDFromShapeID(ShapeId id) const override;
  FlyToInformation getFlyToInformation(const ShapeId&, const Camera&) const override;
  std::string getShapeGeometry(const ShapeId& id, std::vector<Vector3<float>>& points) const override;
  void getShapeGeometryInSrs(const ShapeId& id, std::vector<Vector3<float>>& points,
                             const std::string& srs) const override;

private:
  const Entry* find(ShapeId id) const;
  // The shape the running filter scan examines.
  mutable const Entry* m_current = nullptr;
};

class FakeShapeRenderer : public stagetest::RecordingRenderer {
public:
  struct State {
    bool enabled = false;
    bool highlighted = false;
    bool faded = false;
    bool bold = false;
    bool visible = true;
    float distance = 0.0f;
    bool hasMarker = false;
    float markerX = 0.0f;
    float markerY = 0.0f;
    ShapeStyle style;
    int styleWrites = 0;
  };

  State state(ShapeRenderableID id) const;
  void setState(ShapeRenderableID id, const State& state);
  // Changes one renderable's state under the lock.
  template <class Change>
  void change(ShapeRenderableID id, Change change) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    change(m_states[id]);
  }
  int totalStyleWrites() const;

  bool enableShapeRenderable(ShapeRenderableID id) override;
  void disableShapeRenderable(ShapeRenderableID id) override;
  bool isShapeRenderableEnabled(ShapeRenderableID id) const override { return state(id).enabled; }
  void highlightShapeRenderable(ShapeRenderableID id) override;
  void unhighlightShapeRenderable(ShapeRenderableID id) override;
  void enableShapeFade(ShapeRenderableID id) override;
  void disableShapeFade(ShapeRenderableID id) override;
  bool isShapeFadeEnabled(ShapeRenderableID id) const override { return state(id).faded; }
  void enableShapeBold(ShapeRenderableID id) override;
  void disableShapeBold(ShapeRenderableID id) override;
  bool isShapeBoldEnabled(ShapeRenderableID id) const override { return state(id).bold; }
  const ShapeStyle& getShapeStyle(ShapeRenderableID id) const override;
  void setShapeStyle(ShapeRenderableID id, const ShapeStyle& style) override;
  bool isShapeVisible(ShapeRenderableID id) const override {
    asked(id);
    return state(id).visible;
  }
  // What a frame that drew another set of shapes changes.
  std::atomic<std::uint64_t> visibilityGeneration{0};
  std::uint64_t shapeVisibilityGeneration() const override { return visibilityGeneration.load(); }
  // The renderables given a state that is visible.
  std::vector<ShapeRenderableID> listVisibleShapeRenderables() const override;
  // Renderables the engine made, as the stage lists them; the test adds
  // them.
  std::vector<ShapeRenderableID> made;
  std::vector<ShapeRenderableID> listShapeRenderablesMadeAfter(ShapeRenderableID after) const override;
  // How often a renderable was asked whether it is visible or how far it
  // is: the work of a size update.
  int queries(ShapeRenderableID id) const;
  float getEstimatedDistance(ShapeRenderableID id, const Vector3<double>&) const override {
    asked(id);
    return state(id).distance;
  }
  bool suggestShapeRenderableMarkerPosition(ShapeRenderableID id, float& x, float& y) const override;

private:
  void asked(ShapeRenderableID id) const;

  mutable std::mutex m_stateMutex;
  mutable std::map<ShapeRenderableID, State> m_states;
  mutable std::map<ShapeRenderableID, int> m_queries;
};

class FakeShapeLayers : public ShapeLayerAPI {
public:
  struct Layer {
    std::string name;
    std::string icon;
    std::string buttonIcon;
    bool switchable = true;
    bool enabled = true;
  };
  std::vector<Layer> layers;
  std::vector<std::string> journal;

  void recreateLayerToShapetreeMappings() override {}
  StringList listShapeLayers() const override;
  std::string getShapeLayerIcon(const std::string& name) const override;
  std::string getShapeLayerButtonIcon(const std::string& name) const override;
  bool isRenderingSwitchable(const std::string& name) const override;
  void enableShapeRendering(const std::string& name) override;
  void disableShapeRendering(const std::string& name) override;
  void enableShapeCategoryRendering(const std::string&) override {}
  void disableShapeCategoryRendering(const std::string&) override {}
  std::string mapKeyToShapeLayer(const std::string&) const override { return {}; }
  bool isRenderingEnabled(const std::string& name) const override;
  bool createShapeLayer(const std::string&, const std::string&, bool) override { return false; }
  bool addShapeRenderableToLayer(ShapeRenderableID, const std::string&) override { return false; }
  bool removeShapeRenderableFromLayer(ShapeRenderableID, const std::string&) override { return false; }
  bool deleteShapeLayer(const std::string&) override { return false; }
  std::vector<ShapeRenderableID> listShapeRenderablesInLayer(const std::string&) override { return {}; }
  std::uint64_t getShapeCount(const std::string&) override { return 0; }
  StringList listShapeLayersContainingShapeFromCategory(const std::string&) override { return {}; }
  StringList listShapeLayersContainingShapeFromClassList(const StringList&) override { return {}; }

private:
  const Layer* find(const std::string& name) const;
};

struct FakeShapeServices {
  std::shared_ptr<FakeShapeDatabaseService> database = std::make_shared<FakeShapeDatabaseService>();
  std::shared_ptr<FakeShapeRenderer> renderer = std::make_shared<FakeShapeRenderer>();
  std::shared_ptr<FakeShapeLayers> layers = std::make_shared<FakeShapeLayers>();
  std::shared_ptr<regionstest::RecordingNavigation> navigation =
      std::make_shared<regionstest::RecordingNavigation>();

  // Before the engine starts.
  void provideTo(FakeEngine& engine) const;
  // With a shape database of the caller's (the real one) in the fake's place.
  void provideTo(FakeEngine& engine, std::shared_ptr<ShapeDatabaseAPI> shapeDatabase) const;
};

} // namespace bridgetest
