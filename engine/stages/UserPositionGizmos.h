#pragma once
// Where the user is: an icon drawn as a camera-facing square at the user's
// position (UserPositionGizmo), and an arrowhead along the user's compass
// bearing (UserPosDirGizmo) that shows such an icon instead while the
// bearing is exactly 0. Both keep a size in metres but never shrink below a
// minimum size in pixels, and are pulled towards the viewer by half their
// size so the terrain under the user does not hide them. New gizmos of
// either kind are disabled until their owner enables them.
//
// Setters and drawing belong to the render thread or to the renderer's
// frame lock. GL work happens only while drawing: a new colour reaches the
// arrowhead's colour array at its next draw.

#include "engine/stages/Gizmo.h"

#include <memory>
#include <string>
#include <vector>

class AssetLoaderAPI;
class IndexArray;
class TextureMap;
class VertexArray;

class UserPositionGizmo : public GeoReferencedGizmo {
public:
  UserPositionGizmo(float size, float minimumSize);
  ~UserPositionGizmo() override;

  // The icon is loaded at the first draw; always true.
  bool init(const std::shared_ptr<const AssetLoaderAPI>& loader, const std::string& iconName);
  void setColor(const Vector4<float>& colour) { m_colour = colour; }
  void setPixelScale(float scale) { m_pixelScale = scale; }
  // Kept for the interface; no drawing step reads it.
  void setDisplayOrientation(unsigned code) { m_displayOrientation = code; }

  float getSize() const { return m_size; }
  float getMinimumSize() const { return m_minimumSize; }
  float getPixelScale() const { return m_pixelScale; }
  const Vector4<float>& getColor() const { return m_colour; }
  const TextureMap* getTexture() const { return m_texture; }
  // The side the square is drawn with for this camera, metres.
  float drawnSize(const Camera& camera) const;

  void renderUserPositionMarker(const Camera& camera);

protected:
  void onInitialize() override;
  void onDeinitialize() override;
  void onRender(const Camera& camera, unsigned pass) override;

private:
  float m_size;
  float m_pixelScale = 1.0f;
  float m_minimumSize;
  Vector4<float> m_colour{1, 0, 0, 1};
  std::string m_iconName;
  std::shared_ptr<const AssetLoaderAPI> m_loader;
  std::shared_ptr<VertexArray> m_corners;
  std::shared_ptr<VertexArray> m_texCoords;
  std::shared_ptr<IndexArray> m_indices;
  TextureMap* m_texture = nullptr;
  unsigned m_displayOrientation = 0;
};

class UserPosDirGizmo : public GeoReferencedGizmo {
public:
  // Throws the int 0 unless 2 < segments < 65534, size > 0 and length > 0.
  UserPosDirGizmo(unsigned long segments, float size, float length, float minimumSize);
  ~UserPosDirGizmo() override;

  // Makes the icon shown at bearing 0 (enabled, visible, in this colour);
  // always true.
  bool init(const std::shared_ptr<const AssetLoaderAPI>& loader, const std::string& iconName);
  void setColor(const Vector4<float>& colour);
  void setPixelScale(float scale) { m_pixelScale = scale; }
  // Degrees clockwise from north.
  void setBearing(float degrees) { m_bearing = degrees; }
  void setDisplayOrientation(unsigned code) { m_displayOrientation = code; }

  float getBearing() const { return m_bearing; }
  const Vector4<float>& getColor() const { return m_colour; }
  const std::shared_ptr<UserPositionGizmo>& getIconGizmo() const { return m_icon; }
  unsigned long getSegments() const { return m_segments; }
  // The local positions as built, three floats per vertex.
  const std::vector<float>& getPositions() const { return m_positionData; }
  const std::vector<float>& getColours() const { return m_colourData; }
  float drawnSize(const Camera& camera) const;
  // Unit heading and right-hand side at the user's position for the bearing.
  void getAxes(Vector3<float>& up, Vector3<float>& heading, Vector3<float>& side) const;

  void renderUserPositionMarker(const Camera& camera);

protected:
  void onInitialize() override;
  void onDeinitialize() override;
  void onRender(const Camera& camera, unsigned pass) override;
  void onRefresh() override;
  virtual void initializeColorsArray();

private:
  unsigned long m_segments;
  float m_bearing = 0.0f;
  float m_size;
  float m_length;
  float m_pixelScale = 1.0f;
  float m_minimumSize;
  Vector4<float> m_colour{1, 0, 0, 1};
  std::vector<float> m_positionData;
  std::vector<float> m_colourData;
  std::shared_ptr<VertexArray> m_positions;
  std::shared_ptr<VertexArray> m_colours;
  std::shared_ptr<IndexArray> m_indices;
  bool m_coloursStale = false;
  unsigned m_displayOrientation = 0;
  std::shared_ptr<UserPositionGizmo> m_icon;
};
