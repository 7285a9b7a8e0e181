#pragma once
// What the objects of the QML shape tree ask of the database that made
// them, one small interface each: a shape object its drawing switches and
// styles, a list its rows, a layer its switch and icons, a class its
// translated name. The database implements all four; the objects include
// only this header, so
// they do not depend on the database and the database alone depends on
// them.
//
// Threads: the GUI thread only.

#include "engine/foundation/math/Vector.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <cstdint>
#include <string>

class Camera;
class ShapeDatabaseAPI;

namespace qmlbridge {

class ShapeObject;

class ShapeDrawingControl {
public:
  using ShapeId = std::uint64_t;
  // What changed of a shape, told to its database besides the shape's own
  // signals: one call per change is far cheaper than a connection per
  // shape when a long table of contents makes hundreds of thousands.
  enum class ShapeChange { Redraw, Visible, Strings, Switches };

  virtual ShapeRenderableID getRenderableID(ShapeId shapeId) const = 0;
  virtual bool isRenderingEnabled(ShapeRenderableID renderableId) const = 0;
  virtual void enableRendering(ShapeRenderableID renderableId, bool enable) = 0;
  virtual void enableHighlight(ShapeRenderableID renderableId, bool enable) = 0;
  virtual void enableFading(ShapeRenderableID renderableId, bool enable) = 0;
  virtual void enableBold(ShapeRenderableID renderableId, bool enable) = 0;
  virtual bool suggestMarkerPosition(ShapeRenderableID renderableId, const Camera& camera,
                                     Vector2<float>& position) const = 0;
  virtual ShapeStyle getShapeStyle(ShapeRenderableID renderableId) const = 0;
  virtual void setShapeStyle(ShapeRenderableID renderableId, const ShapeStyle& style) = 0;
  virtual void flyTo(ShapeId shapeId) = 0;
  // The shape database service while the viewer holds an engine, else null.
  virtual ShapeDatabaseAPI* shapeDatabaseService() const = 0;
  // Switches: rendering, fading or bold.
  virtual void shapeChanged(ShapeObject& shape, ShapeChange change) = 0;

protected:
  ~ShapeDrawingControl() = default;
};

// The rows of a long list whose shape objects are made when first asked
// for: a table of contents lists millions of places, and an object each
// cost some 300 bytes for places nobody looks at. Until its object is made
// a row keeps only its rendering switch, which the lists count and switch
// through the source. A list of rows holds row numbers of one source.
class ShapeRowSource {
public:
  using Row = std::uint32_t;
  // The row's object, made now if it was not.
  virtual ShapeObject* shapeOfRow(Row row) = 0;
  // The row's object if it was made, else null.
  virtual ShapeObject* madeShapeOfRow(Row row) const = 0;
  // The rendering switch, the object's once it was made.
  virtual bool rowRendering(Row row) const = 0;
  // As ShapeObject::setRendering, without making the object.
  virtual void setRowRendering(Row row, bool rendering) = 0;

protected:
  ~ShapeRowSource() = default;
};

class ShapeLayerSwitches {
public:
  virtual bool canSwitchShapeLayer(const std::string& layerName) const = 0;
  virtual bool isShapeLayerEnabled(const std::string& layerName) const = 0;
  virtual void enableShapeLayer(const std::string& layerName, bool enable) = 0;
  virtual std::string getShapeLayerIcon(const std::string& layerName) const = 0;
  virtual std::string getShapeLayerButtonIcon(const std::string& layerName) const = 0;

protected:
  ~ShapeLayerSwitches() = default;
};

class ShapeClassNames {
public:
  // The engine's translation of a class name; the name itself without engine.
  virtual std::string translateClassName(const std::string& className) const = 0;

protected:
  ~ShapeClassNames() = default;
};

} // namespace qmlbridge
