#pragma once
// A point shape: a screen-facing image standing on the shape's position,
// an optional label above it and an optional line down to the ground. The
// image keeps a readable size on screen, fades with the camera distance and
// switches to its "_highlight" image when highlighted. A label of exactly
// "#proxy#" makes an invisible anchor that still counts as visible and
// still answers marker positions. Runs under the stage's mutex; GL work on
// the render thread.

#include "engine/foundation/math/Matrix4x4.h"
#include "engine/shapes/render/ShapeRenderable.h"

#include <memory>
#include <string>
#include <vector>

class IconRenderSettings;
struct TextBatch;
template <typename T> class Point3;

// Family and style bits of a font name with German style words: "fett" 4,
// "kursiv" toggles 2, "unterstrichen" toggles 16.
void convertFontString(const std::string& fontName, std::string& family, int& style);

class IconRenderable : public ShapeRenderable {
public:
  static const std::string ProxyLabel;

  IconRenderable(std::shared_ptr<Point3<float>> point, const std::string& iconName,
                 const std::string& label, std::shared_ptr<IconRenderSettings> settings,
                 ShapeRenderableID id, ShapeRenderStage& stage);
  ~IconRenderable() override;

  void invalidateGeometry() { reprojectGeometry(); }
  // The stage destroys the textures.
  void releaseGL();
  // The icon's own image stays first; names are blended over it in order.
  bool setBlendingIconNames(const std::vector<std::string>& names);

  bool isVisibleFrom(const Camera& camera) const;
  // renderIcon without the draw: texture, size, billboard and fade as the
  // draw would use them; false when nothing would be drawn.
  bool prepareIcon(const Camera& camera);
  // The prepared quad: positions in eye space (x, y, z, w), texture
  // coordinates, colour (white with the fade as alpha), two triangles.
  void appendIconQuad(std::vector<float>& positions, std::vector<float>& texCoords,
                      std::vector<float>& colours) const;
  // The texture and its coordinates the prepared icon draws with; null when
  // it draws nothing.
  TextureMapImage* drawnTexture() const;
  const float* drawnTexCoords() const;
  float getIconAlpha() const { return m_iconAlpha; }
  const Matrix4x4T<float>& getBillboardMatrix() const { return m_billboard; }
  // The ground line's two points in eye space and its colour; false
  // without a line.
  bool prepareLine(const Camera& camera, float (&points)[6], Vector4<float>& colour) const;
  // renderTextLabel without the draw: selects the font, sets the engine's
  // colour and effect and gives the eye-space anchor; false when nothing
  // would be drawn.
  bool prepareTextLabel(const Camera& camera, bool solidColor, Vector3<double>& anchor);
  // The prepared label into a batch, in the engine's current font and colours.
  void appendTextLabel(const Vector3<double>& anchor, TextBatch& batch) const;
  const std::string& latin1Label() const;
  void renderIcon(const Camera& camera);
  void renderLine(const Camera& camera);
  void renderTextLabel(const Camera& camera, bool solidColor);
  void renderSolidColorIcon(const Camera& camera, const Vector3<float>& color);

  void computeIconPixelSize(const Camera& camera, float& width, float& height,
                            float& pixelsPerUnitX, float& pixelsPerUnitY) const;
  float calculateAlphaFade(float distance) const;
  bool updateIconTexture();
  bool loadHighlightTexture();

  bool suggestMarkerPosition(const Camera& camera, const Vector2<float>& reference,
                             Vector2<float>& position) override;
  float getEstimatedDistance(const Vector3<double>& position) override;

private:
  friend class IconRenderableInspection;

  void reprojectGeometry();
  void renderInternal(float alpha);
  static void setTexCoords(const Vector4<float>& rect, float (&coords)[8]);

  std::shared_ptr<IconRenderSettings> m_settings;
  bool m_proxy;
  std::vector<std::string> m_iconNames;
  TextureMapImage* m_iconTexture = nullptr;
  TextureMapImage* m_highlightTexture = nullptr;
  float m_iconTexCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  float m_highlightTexCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  bool m_drawn = false;
  float m_alpha = 0.0f;
  float m_iconAlpha = 0.0f;
  Matrix4x4T<float> m_billboard = Matrix4x4T<float>::identity();
  std::string m_label;
  mutable std::string m_latin1Label; // made on first use
  std::string m_fontFamily;
  Vector3<float> m_position;
  Vector3<float> m_groundPosition;
  std::shared_ptr<Point3<float>> m_point;
  int m_fontStyle = 1;
};
