/*
 * Draws an icon that faces the camera at a map point, with an optional text label and a line down
 * to the ground. reprojectGeometry turns the point into a raised icon position and a ground
 * position, which the drawing and culling code reads. Icon, line and label each have a prepare
 * step that computes their state and a render step that draws it directly; icon quads and label
 * text can also be appended to batches. prepareIcon must come before anything that uses the
 * billboard, and prepareTextLabel sets the fade that the line uses.
 */
#include "engine/shapes/render/IconRenderable.h"

#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/TextUtils.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderManager.h"
#include "engine/render/fonts/OpenGLFontEngine.h"
#include "engine/render/gl/GL.h"
#include "engine/shapes/render/ClipSpace.h"
#include "engine/shapes/render/IconRenderSettings.h"
#include "engine/shapes/render/Point3.h"
#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/terrain/texture/TextureMap.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

// An icon given this label is a proxy: it keeps its position but draws no image, line or text.
const std::string IconRenderable::ProxyLabel = "#proxy#";

namespace {

// The origin is the middle of the bottom edge, so scaling grows the icon upwards from its point.
// The corners run top left, top right, bottom right, bottom left; setTexCoords uses the same
// order.
const float s_quad[12] = {-0.5f, 1, 0, 0.5f, 1, 0, 0.5f, 0, 0, -0.5f, 0, 0};
const std::vector<unsigned short> s_quadIndices = {0, 1, 2, 0, 2, 3};

// Removes the first occurrence only and tells whether there was one.
bool eraseFirst(std::string& text, const std::string& word) {
  const std::size_t at = text.find(word);
  if (at == std::string::npos)
    return false;
  text.erase(at, word.size());
  return true;
}

// Drops w, so it relies on a model-view matrix that leaves w at 1.
Vector3<double> toEye(const Camera& camera, const Vector3<float>& p) {
  const Vector4<double> e = clipspace::transform(camera.getModelViewMatrix(), Vector3<double>(p));
  return {e.x, e.y, e.z};
}

} // namespace

// Splits the style words off a font name. "Arial Fett" gives family "arial" and style 4; with
// "Kursiv" as well the style becomes 4 ^ 2 = 6. A name without style words gives style 1.
void convertFontString(const std::string& fontName, std::string& family, int& style) {
  std::string text = fontName;
  // Lower case makes the word search ignore case, and the family comes out in lower case too. The
  // cast matters because std::tolower is undefined for negative char values.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  style = 1;
  if (eraseFirst(text, "fett"))
    style = 4;
  if (eraseFirst(text, "kursiv"))
    style ^= 2;
  if (eraseFirst(text, "unterstrichen"))
    style ^= 0x10;
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  // base() of the reverse iterator points just past the last character that is not a space, so the
  // erase takes only the trailing spaces.
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  family = text;
}

// Proxies and icons without a label skip the font name, since their text is never drawn. The
// settings must not be null, because the projection reads them at once.
IconRenderable::IconRenderable(std::shared_ptr<Point3<float>> point, const std::string& iconName,
                               const std::string& label,
                               std::shared_ptr<IconRenderSettings> settings, ShapeRenderableID id,
                               ShapeRenderStage& stage)
    : ShapeRenderable(id, stage), m_settings(std::move(settings)),
      m_proxy(label == ProxyLabel), m_iconNames{iconName}, m_label(label),
      m_point(std::move(point)) {
  if (!m_proxy && !label.empty()) {
    int style = 1;
    convertFontString(m_settings->getFontName(), m_fontFamily, style);
    // Labels are drawn in the regular style whatever the name says.
    m_fontStyle = 1;
  }
  reprojectGeometry();
}

IconRenderable::~IconRenderable() = default;

// Only forgets the pointers; nothing is deleted here. The next updateIconTexture loads the images
// again.
void IconRenderable::releaseGL() {
  m_iconTexture = nullptr;
  m_highlightTexture = nullptr;
}

// Has to run again when the z scale or the map mode changes, because both are built into the
// stored positions.
void IconRenderable::reprojectGeometry() {
  if (!m_point)
    return;
  Vector3<float> p = m_point->getPoint();
  Vector3<float> ground;
  if (getShapeRenderStage().uses2DMapRendering()) {
    p.z = m_settings->getIconElevationAGL();
  } else {
    // The z scale applies to the point's height but not to the elevation above it: height 100,
    // scale 2 and elevation 300 put the ground at 200 and the icon at 500.
    const float z = p.z * getShapeRenderStage().getZScale();
    ground = Vector3<float>(p.x, p.y, z);
    p.z = m_settings->getIconElevationAGL() + z;
  }
  const std::string srs = m_point->getSRS();
  // Both points in one pass: each pass costs far more than a point in it.
  std::vector<Vector3<float>> both{p, ground};
  if (transformProjectedToLocalRenderSpace(both, both, srs)) {
    m_position = both[0];
    m_groundPosition = both[1];
    return;
  }
  // A failed transformation keeps the previous position, each on its own.
  transformProjectedToLocalRenderSpace(p, m_position, srs);
  transformProjectedToLocalRenderSpace(ground, m_groundPosition, srs);
}

// Takes a rectangle as two opposite corners, (x, y) and (z, w), and spreads it over the four
// corners of s_quad.
void IconRenderable::setTexCoords(const Vector4<float>& rect, float (&coords)[8]) {
  const float values[8] = {rect.x, rect.y, rect.z, rect.y, rect.z, rect.w, rect.x, rect.w};
  std::copy(values, values + 8, coords);
}

// Loads only the image that the current highlight state needs, on first use. A failed load leaves
// the pointer null, so the next call tries again.
bool IconRenderable::updateIconTexture() {
  if (m_iconNames.empty() || m_iconNames.front().empty())
    return false;
  if (!isHighlighted() && !m_iconTexture) {
    Vector4<float> rect;
    m_iconTexture = loadIconTexture(m_iconNames, rect);
    if (!m_iconTexture)
      return false;
    setTexCoords(rect, m_iconTexCoords);
    return true;
  }
  if (isHighlighted() && !m_highlightTexture)
    return loadHighlightTexture();
  return true;
}

// Tries the highlight image, then the plain image already loaded, then a fresh load of the plain
// image. Falling back to the plain one fills the highlight slot, so the search is not repeated on
// later calls.
bool IconRenderable::loadHighlightTexture() {
  if (m_iconNames.empty() || m_iconNames.front().empty())
    return false;
  if (m_highlightTexture)
    return true;
  std::vector<std::string> names = m_iconNames;
  std::string& first = names.front();
  const std::size_t dot = first.rfind('.');
  // "tree.png" becomes "tree_highlight.png"; a name without a dot gets the suffix at its end. Only
  // the first name changes, the blended ones stay as they are.
  first.insert(dot == std::string::npos ? first.size() : dot, "_highlight");
  Vector4<float> rect;
  if (TextureMapImage* texture = loadIconTexture(names, rect)) {
    m_highlightTexture = texture;
    setTexCoords(rect, m_highlightTexCoords);
    return true;
  }
  if (m_iconTexture) {
    m_highlightTexture = m_iconTexture;
    std::copy(m_iconTexCoords, m_iconTexCoords + 8, m_highlightTexCoords);
    return true;
  }
  // No plain image is loaded yet, so this one serves both states, each with its own copy of the
  // coordinates.
  if (TextureMapImage* texture = loadIconTexture(m_iconNames, rect)) {
    m_iconTexture = m_highlightTexture = texture;
    setTexCoords(rect, m_iconTexCoords);
    setTexCoords(rect, m_highlightTexCoords);
    return true;
  }
  return false;
}

// Keeps the icon's own name in front and replaces the names from any earlier call. Both textures
// are dropped because they were loaded for the old list. False means that there is no icon name or
// that the plain image did not load.
bool IconRenderable::setBlendingIconNames(const std::vector<std::string>& names) {
  m_iconNames.resize(1);
  m_iconNames.insert(m_iconNames.end(), names.begin(), names.end());
  m_iconTexture = nullptr;
  m_highlightTexture = nullptr;
  if (m_iconNames.front().empty())
    return false;
  Vector4<float> rect;
  m_iconTexture = loadIconTexture(m_iconNames, rect);
  if (!m_iconTexture)
    return false;
  setTexCoords(rect, m_iconTexCoords);
  return loadHighlightTexture();
}

// Tests the icon's position alone, not its extent: an icon whose position is just outside the view
// counts as invisible even if its image would reach in.
bool IconRenderable::isVisibleFrom(const Camera& camera) const {
  const double d = (camera.getPosition() - Vector3<double>(m_position)).length();
  if (!(m_settings->getNearCullDistance() < d && d < m_settings->getFarCullDistance()))
    return false;
  const Vector4<double> c =
      clipspace::transform(camera.getViewProjectionMatrix(), Vector3<double>(m_position));
  // Compares against w instead of dividing by it; a point behind a perspective camera has a
  // negative w and fails.
  return -c.w <= c.x && c.x <= c.w && -c.w <= c.y && c.y <= c.w && -c.w <= c.z && c.z <= c.w;
}

// Fades over the last tenth of the far distance and the first 500 units after the near distance.
// With near 0 and far 10000, both 9500 and 250 give 0.5, or 0.125 with the Fade style. Where the
// two ramps overlap, the far one decides.
float IconRenderable::calculateAlphaFade(float d) const {
  const float a = hasStyleFlags(ShapeStyle::Fade) ? 0.25f : 1.0f;
  const float nearDistance = m_settings->getNearCullDistance();
  const float farDistance = m_settings->getFarCullDistance();
  if (d > farDistance || d < nearDistance)
    return 0.0f;
  if (d > 0.9f * farDistance)
    return a * (farDistance - d) / (0.1f * farDistance);
  if (d < nearDistance + 500.0f)
    return a * (d - nearDistance) / 500.0f;
  return a;
}

// Width and height come out in world units, not pixels; the other two results convert them to
// pixels at the icon's distance. The height is held between a minimum and a target number of
// pixels.
void IconRenderable::computeIconPixelSize(const Camera& camera, float& width, float& height,
                                          float& pixelsPerUnitX, float& pixelsPerUnitY) const {
  TextureMapImage* texture =
      isHighlighted() && m_highlightTexture ? m_highlightTexture : m_iconTexture;
  // Without a usable texture the icon counts as square.
  float aspect = 1.0f;
  if (texture && texture->getHeight() > 0)
    aspect = static_cast<float>(texture->getWidth()) / static_cast<float>(texture->getHeight());
  height = m_settings->getIconExtent();
  width = height * aspect;
  const float distance =
      static_cast<float>((camera.getPosition() - Vector3<double>(m_position)).length());
  camera.getPixelProjection(pixelsPerUnitX, pixelsPerUnitY, distance);
  int screenWidth = 1, screenHeight = 1;
  camera.getResolution(screenWidth, screenHeight);
  const float expected = m_settings->getExpectedIconHeight();
  const float perColumn = m_settings->getIconsPerScreenColumn();
  const float shorter = static_cast<float>(std::min(screenWidth, screenHeight));
  // The target is a whole multiple of the expected height, and at least one time it, however small
  // the screen.
  const float target =
      std::max(1.0f, std::floor(shorter / (perColumn * expected) + 0.5f)) * expected;
  const float projected = pixelsPerUnitY * height;
  const float minimum = m_settings->getMinimumIconHeightFactor() * target;
  float s = 1.0f;
  // An extent of 50 at 4 pixels per unit projects to 200 pixels; against a target of 96 it shrinks
  // by 0.48 to 24 units. Between minimum and target the size is left alone, so the icon grows as
  // the camera comes nearer.
  if (projected > target)
    s = target / projected;
  else if (projected < minimum)
    s = minimum / projected;
  width *= s;
  height *= s;
}

// Computes the billboard and alpha for this camera without drawing. Both stay stored until the
// next call, so the drawing that uses them must come before the icon is prepared for another
// camera.
bool IconRenderable::prepareIcon(const Camera& camera) {
  // Cleared first so that a failed preparation leaves drawnTexture and renderInternal with nothing
  // to draw.
  m_drawn = false;
  if (m_proxy || m_iconNames.empty() || m_iconNames.front().empty() || !updateIconTexture())
    return false;
  TextureMapImage* texture = isHighlighted() ? m_highlightTexture : m_iconTexture;
  if (!texture)
    return false;
  m_drawn = true;
  const Vector3<double> e = toEye(camera, m_position);
  float width = 0, height = 0, ppuX = 0, ppuY = 0;
  computeIconPixelSize(camera, width, height, ppuX, ppuY);
  const float distance =
      static_cast<float>((camera.getPosition() - Vector3<double>(m_position)).length());
  const float alpha = calculateAlphaFade(distance);
  // The enlargements multiply, 4.5 times for a highlighted bold icon, and come before the cap so
  // that it limits them too.
  if (isHighlighted()) {
    width *= 1.5f;
    height *= 1.5f;
  }
  // A place marked super bold (a shown route's, whose marks keep off the
  // favourites' bold) stands out as a bold one does.
  if (hasStyleFlags(ShapeStyle::Bold) || hasStyleFlags(ShapeStyle::SuperBold)) {
    width *= 3.0f;
    height *= 3.0f;
  }
  // Never larger than 1.25 times the image.
  TextureMapImage* sizing = m_iconTexture ? m_iconTexture : texture;
  // Turns the pixel limit into world units: an image 64 pixels high may cover 80 pixels, which is
  // 20 units at 4 pixels per unit. The plain image sets the limit when it is loaded, so
  // highlighting does not move it.
  const float cap = static_cast<float>(sizing->getHeight()) * 1.25f / ppuY;
  width = std::min(width, cap);
  height = std::min(height, cap);
  // Scale and eye-space translation without any rotation keep the quad parallel to the screen.
  m_billboard = Matrix4x4T<float>::identity();
  m_billboard.m[0] = width;
  m_billboard.m[5] = height;
  m_billboard.m[12] = static_cast<float>(e.x);
  m_billboard.m[13] = static_cast<float>(e.y);
  m_billboard.m[14] = static_cast<float>(e.z);
  m_iconAlpha = alpha;
  return true;
}

void IconRenderable::renderIcon(const Camera& camera) {
  if (prepareIcon(camera))
    renderInternal(m_iconAlpha);
}

// Null unless the last prepareIcon succeeded, so a caller can use it to tell whether there is a
// quad to append.
TextureMapImage* IconRenderable::drawnTexture() const {
  if (!m_drawn)
    return nullptr;
  return isHighlighted() ? m_highlightTexture : m_iconTexture;
}

const float* IconRenderable::drawnTexCoords() const {
  return isHighlighted() ? m_highlightTexCoords : m_iconTexCoords;
}

// Adds six vertices: four floats each for position and colour, two for the texture coordinates. It
// does not check m_drawn, so call it only after prepareIcon returned true.
void IconRenderable::appendIconQuad(std::vector<float>& positions, std::vector<float>& texCoords,
                                    std::vector<float>& colours) const {
  // The billboard's quad in eye space, as two triangles of the quad's
  // index list; the alpha rides in the colour.
  const float* uv = drawnTexCoords();
  const float* m = m_billboard.m;
  for (const unsigned short i : s_quadIndices) {
    const float x = s_quad[3 * i], y = s_quad[3 * i + 1], z = s_quad[3 * i + 2];
    const float p[4] = {x * m[0] + y * m[4] + z * m[8] + m[12],
                        x * m[1] + y * m[5] + z * m[9] + m[13],
                        x * m[2] + y * m[6] + z * m[10] + m[14],
                        x * m[3] + y * m[7] + z * m[11] + m[15]};
    positions.insert(positions.end(), p, p + 4);
    texCoords.push_back(uv[2 * i]);
    texCoords.push_back(uv[2 * i + 1]);
    const float c[4] = {1, 1, 1, m_iconAlpha};
    colours.insert(colours.end(), c, c + 4);
  }
}


// Draws the billboard stored by prepareIcon. No model-view matrix takes part, since the billboard
// is already in eye space.
void IconRenderable::renderInternal(float alpha) {
  RenderManager* manager = getShapeRenderStage().getRenderManager();
  if (!m_drawn || !manager)
    return;
  TextureMapImage* texture = isHighlighted() ? m_highlightTexture : m_iconTexture;
  if (!texture)
    return;
  texture->bind();
  // The billboard first, then the projection.
  manager->setUniform("mvp", m_billboard * manager->projectionMatrix());
  manager->setUniform("alpha", alpha);
  manager->enableVertexArray(4, 3, GL_FLOAT, s_quad, RenderManager::PositionArray);
  manager->enableVertexArray(4, 2, GL_FLOAT,
                             isHighlighted() ? m_highlightTexCoords : m_iconTexCoords,
                             RenderManager::TexCoordArray);
  manager->drawIndexedArrays(s_quadIndices, GL_TRIANGLES, 0, 6);
}

// Reuses the billboard of the last prepareIcon, so it draws at that size and place whatever camera
// is passed. The distance fade is left out: alpha is 1.
void IconRenderable::renderSolidColorIcon(const Camera&, const Vector3<float>& color) {
  if (m_proxy || m_iconNames.empty() || m_iconNames.front().empty())
    return;
  if (!(isHighlighted() ? m_highlightTexture : m_iconTexture))
    return;
  RenderManager* manager = getShapeRenderStage().getRenderManager();
  if (!manager)
    return;
  manager->setUniform("color", color);
  renderInternal(1.0f);
}

// Gives both ends in eye space, icon end first, and the font colour as the line's colour.
bool IconRenderable::prepareLine(const Camera& camera, float (&points)[6],
                                 Vector4<float>& colour) const {
  if (m_proxy || !m_settings->getHasLine())
    return false;
  const Vector3<float> ends[2] = {m_position, m_groundPosition};
  const Matrix4x4T<double>& mv = camera.getModelViewMatrix();
  for (int i = 0; i < 2; ++i) {
    const Vector4<double> e = clipspace::transform(mv, Vector3<double>(ends[i]));
    const float w = static_cast<float>(e.w);
    points[3 * i] = static_cast<float>(e.x) / w;
    points[3 * i + 1] = static_cast<float>(e.y) / w;
    points[3 * i + 2] = static_cast<float>(e.z) / w;
  }
  colour = m_settings->getFontColor();
  // m_alpha is set by prepareTextLabel, so the line takes the fade of the last label preparation.
  colour.w *= m_alpha;
  return true;
}

void IconRenderable::renderLine(const Camera& camera) {
  RenderManager* manager = getShapeRenderStage().getRenderManager();
  if (!manager)
    return;
  float points[6];
  Vector4<float> colour;
  if (!prepareLine(camera, points, colour))
    return;
  // The points are already in eye space, so the projection alone is left to apply.
  manager->setUniform("mvp", manager->projectionMatrix());
  manager->setUniform("solidColor", colour);
  manager->enableVertexArray(2, 3, GL_FLOAT, points, RenderManager::PositionArray);
  manager->drawArrays(GL_LINES, 0, 2);
}

// Finds the label's anchor in the eye space of the given camera and sets up the font engine for
// it. Size and fade come from the stage's centre camera instead, so they agree between cameras
// that draw the same scene. False means that there is nothing to draw.
bool IconRenderable::prepareTextLabel(const Camera& camera, bool solidColor,
                                      Vector3<double>& anchor) {
  if (m_label.empty() || m_proxy)
    return false;
  OpenGLFontEngine* engine = getShapeRenderStage().getFontEngine();
  if (!engine)
    return false;
  anchor = toEye(camera, m_position);
  const Camera& centre = getShapeRenderStage().getCenterCamera();
  if (m_iconTexture) {
    float width = 0, height = 0, ppuX = 0, ppuY = 0;
    computeIconPixelSize(centre, width, height, ppuX, ppuY);
    // Raises the text above the icon; three heights is also what a bold icon reaches before its
    // cap.
    anchor.y += 3.0 * height + 0.5 * m_settings->getFontSize() * ppuY + 10.0;
  }
  engine->selectFont(m_fontFamily,
                     static_cast<unsigned>(static_cast<int>(m_settings->getFontSize())),
                     static_cast<unsigned>(m_fontStyle));
  const float distance =
      static_cast<float>((centre.getPosition() - Vector3<double>(m_position)).length());
  // Stored before the early return below, so the line gets its fade even when the text is too
  // faint to draw.
  m_alpha = calculateAlphaFade(distance);
  const Vector4<float> font = m_settings->getFontColor();
  // Skips text whose final alpha is below 5 of 255: an opaque font at a fade of 0.01 gives 2.55.
  if (font.w * 255.0f * m_alpha < 5.0f)
    return false;
  // With solidColor the engine's current colour and effect stay as the caller left them.
  if (!solidColor) {
    const auto byte = [](float v) { return static_cast<std::uint8_t>(v); };
    // Colour parts must lie in 0 to 1, as converting a larger float to a byte is undefined. Alpha
    // is cut to a whole number twice: 0.5 gives 127, and a fade of 0.5 then gives 63.
    const std::uint8_t fontAlpha = byte(font.w * 255.0f);
    engine->setFontColor(byte(font.x * 255.0f), byte(font.y * 255.0f), byte(font.z * 255.0f),
                         byte(static_cast<float>(fontAlpha) * m_alpha));
    engine->setFontEffect(FontRenderer::Shadow);
  }
  return true;
}

// Converted on first use and kept; an empty cache stands for "not converted yet", so code that
// changes m_label must also clear it.
const std::string& IconRenderable::latin1Label() const {
  if (m_latin1Label.empty() && !m_label.empty())
    m_latin1Label = convertUTF8ToLatin1(m_label);
  return m_latin1Label;
}

void IconRenderable::renderTextLabel(const Camera& camera, bool solidColor) {
  Vector3<double> anchor;
  if (!prepareTextLabel(camera, solidColor, anchor))
    return;
  getShapeRenderStage().getFontEngine()->renderTextIn3DSpace(
      anchor.x, anchor.y, anchor.z, latin1Label(), 0, 0, 1.0f, Matrix4x4T<float>::identity());
}

// Depends on prepareTextLabel having returned true just before: it supplies the anchor, proves
// that the font engine exists and selects the font.
void IconRenderable::appendTextLabel(const Vector3<double>& anchor, TextBatch& batch) const {
  getShapeRenderStage().getFontEngine()->appendTextIn3DSpace(
      anchor.x, anchor.y, anchor.z, latin1Label(), 0, 0, 1.0f, Matrix4x4T<float>::identity(),
      batch);
}

// Suggests the window position of the icon's middle, half its extent above its point along the
// camera's up direction. When the icon is not visible, position is left untouched.
bool IconRenderable::suggestMarkerPosition(const Camera& camera, const Vector2<float>&,
                                           Vector2<float>& position) {
  if (!isVisibleFrom(camera))
    return false;
  const Vector3<double> p =
      Vector3<double>(m_position) + camera.getUpVector() * (m_settings->getIconExtent() * 0.5);
  const Vector4<double> c = clipspace::transform(camera.getViewProjectionMatrix(), p);
  // Half of the perspective division, which maps -1..1 to -0.5..0.5 of the viewport.
  const double s = 0.5 / c.w;
  int x0 = 0, y0 = 0, w = 1, h = 1;
  camera.getViewport(x0, y0, w, h);
  position.x = static_cast<float>(c.x * s * w + x0 + 0.5 * w);
  // Flips y to count from the top: in an 800 by 600 viewport at the origin, normalised (0.5, 0.5)
  // becomes (600, 150).
  position.y = static_cast<float>(h - (c.y * s * h + y0 + 0.5 * h));
  return true;
}

// Measured to the raised icon position, not to the ground point.
float IconRenderable::getEstimatedDistance(const Vector3<double>& position) {
  return (Vector3<float>(position) - m_position).length();
}
