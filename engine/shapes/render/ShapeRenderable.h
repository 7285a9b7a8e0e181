#pragma once
// Everything the shape render stage draws is a ShapeRenderable: an extruded
// line string, an icon, or a bare group node that draws nothing and binds
// other renderables into one pickable, highlightable unit. The stage owns
// them; its mutex guards them, they have no lock of their own. Each is
// linked into the stage's active or inactive list of its kind through the
// hook it carries, so moving it between them touches only its own memory
// and its neighbours'.

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Vector.h"
#include "engine/shapes/render/ShapeRenderableList.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <string>
#include <vector>

class Camera;
class ShapeRenderStage;
class ShapeRenderableHandle;
class TextureMapImage;

class ShapeRenderable : public ShapeRenderableHook {
public:
  ShapeRenderable(ShapeRenderableID id, ShapeRenderStage& stage);
  virtual ~ShapeRenderable() = default;
  ShapeRenderable(const ShapeRenderable&) = delete;
  ShapeRenderable& operator=(const ShapeRenderable&) = delete;

  // A screen position (pixels, top-left origin) for a callout, as near to
  // reference as the kind allows; the camera is in the stage's local render
  // space. A group node answers with the best of its descendants.
  virtual bool suggestMarkerPosition(const Camera& camera, const Vector2<float>& reference,
                                     Vector2<float>& position);
  // Distance from a point of the local render space; 0 when the renderable
  // has no distance of its own (group nodes).
  virtual float getEstimatedDistance(const Vector3<double>& position);

  // Plain flags: the handle moves the renderable between the stage's lists.
  bool isRenderingEnabled() const { return m_renderingEnabled; }
  void setRenderingEnabled(bool on) { m_renderingEnabled = on; }
  bool isHighlighted() const { return m_highlighted; }
  void setHighlighted(bool on) { m_highlighted = on; }

  void invalidateGeometry() {}

  // Adopts the handle and lets it place the renderable in the list that
  // matches the flags.
  void setHandle(ShapeRenderableHandle* handle);
  ShapeRenderableHandle* getHandle() const { return m_handle; }

  const ShapeStyle& getStyle() const { return m_style; }
  void setStyle(const ShapeStyle& style) { m_style = style; }
  // True when all the given bits are set.
  bool hasStyleFlags(ShapeStyle::Flags flags) const { return m_style.hasFlags(flags); }

  ShapeRenderableID getID() const { return m_id; }
  ShapeRenderStage& getShapeRenderStage() const { return m_stage; }

  // The stage's local render space, for the kinds.
  Matrix3x3T<float> getLocalRenderSpaceOrientation() const;
  bool transformProjectedToLocalRenderSpace(const std::vector<Vector3<float>>& in,
                                            std::vector<Vector3<float>>& out,
                                            const std::string& srs) const;
  bool transformProjectedToLocalRenderSpace(const Vector3<float>& in, Vector3<float>& out,
                                            const std::string& srs) const;
  Vector3<float> getLocalRenderSpaceNormal(const Vector3<float>& p) const;
  TextureMapImage* loadIconTexture(const std::vector<std::string>& names,
                                   Vector4<float>& textureRect) const;
  int getDisplayOrientation() const;

private:
  // Beside the hook: a switch reads and writes the two together.
  bool m_renderingEnabled = false;
  bool m_highlighted = false;
  const ShapeRenderableID m_id;
  ShapeRenderStage& m_stage;
  ShapeRenderableHandle* m_handle = nullptr;
  ShapeStyle m_style;
};
