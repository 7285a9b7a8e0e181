/*
 * Turns a list of coordinates into markers, labels, lines, icons or discs in the viewer's
 * renderer. Setters store a value, emit their signal and trigger m_update, whose handler
 * updateInternals() drops the old gizmos and draws the chosen type afresh. Look setters pass a
 * flag, and the redraw happens only if that bit is in m_updateFlags, which a finished draw method
 * leaves behind. Nothing is drawn before componentComplete(), and new coordinates arrive through
 * the source's changed signal.
 */
#include "bridge/tools/CustomGeoData.h"

#include "bridge/geo/GeoCoordinateSource.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/geodata/geo/LineString.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/shapes/render/LineStringRenderSettings.h"
#include "engine/shapes/render/ShapeStyle.h"
#include "engine/stages/MarkerGizmos.h"
#include "engine/stages/ShapeGizmo.h"

#include <cmath>
#include <stdexcept>
#include <tuple>

namespace qmlbridge {

namespace {

Vector4<float> rgba(const QColor& color) {
  return Vector4<float>(static_cast<float>(color.redF()), static_cast<float>(color.greenF()),
                        static_cast<float>(color.blueF()), static_cast<float>(color.alphaF()));
}

// Floats: a NaN always counts as a change.
bool differs(float a, float b) { return !(a == b); }

// PROJ definition of plain longitude and latitude; drawLineShape() therefore pushes the longitude
// first.
const char* const LatLongSrs = "+proj=latlong +datum=wgs84 +ellps=wgs84";

} // namespace

CustomGeoData::CustomGeoData(QObject* parent) : QObject(parent), m_source(std::make_unique<GeoCoordinateSource>()) {
  m_update.setHandler([this] { updateInternals(); });
  // triggerUpdate is overloaded, so QOverload<> is needed to pick the version without arguments,
  // which redraws whatever the flags say.
  connect(m_source.get(), &GeoCoordinateSource::changed, this, QOverload<>::of(&CustomGeoData::triggerUpdate));
}

CustomGeoData::~CustomGeoData() { releaseGizmos(); }

void CustomGeoData::triggerUpdate() { m_update.trigger(); }

// Redraws only if the last drawing left one of these bits set. After discs the mask is 0x2 | 0x4 =
// 0x6, so a new point size (0x8) is stored without a redraw, while a new width (0x2) causes one.
// The mask starts at 0, so look changes before the first drawing trigger nothing.
void CustomGeoData::triggerUpdate(std::uint32_t updateFlags) {
  if (updateFlags & m_updateFlags)
    m_update.trigger();
}

void CustomGeoData::setUpdateFlags(std::uint32_t updateFlags) { m_updateFlags = updateFlags; }

void CustomGeoData::componentComplete() {
  m_complete = true;
  triggerUpdate();
}

void CustomGeoData::setEnabled(bool enabled) {
  if (enabled == m_enabled)
    return;
  m_enabled = enabled;
  emit enabledChanged();
  triggerUpdate();
}

void CustomGeoData::setType(Type type) {
  if (type == m_type)
    return;
  m_type = type;
  emit typeChanged();
  triggerUpdate();
}

void CustomGeoData::setViewer(QObject* viewer) {
  QObject* old = m_viewer.object();
  if (viewer == old)
    return;
  // Drops every connection from the old viewer to this object, or its dataset changes would go on
  // triggering redraws here.
  if (old)
    disconnect(old, nullptr, this, nullptr);
  // The gizmos leave the old engine before the handle changes. Before completion nothing has been
  // drawn, so there is nothing to release.
  if (m_complete)
    destroyInternals();
  m_viewer.set(viewer);
  if (m_viewer.viewer())
    connect(viewer, SIGNAL(datasetReadyChanged()), this, SLOT(triggerUpdate()));
  emit viewerChanged();
  triggerUpdate();
}

void CustomGeoData::setGeoData(const QVariant& data) {
  if (data == m_geoData)
    return;
  m_geoData = data;
  emit geoDataChanged();
  // No trigger here: the redraw follows from the source's changed signal, connected in the
  // constructor.
  m_source->setInput(data);
}

// Makes one look setter. `same` is an expression over the parameter `value`, evaluated inside the
// method; if it holds, nothing is stored or emitted. The signal goes out even when the flag test
// then skips the redraw.
#define KORVANE_LOOK_SETTER(name, member, type, signal, flag, same)                                                    \
  void CustomGeoData::name(type value) {                                                                               \
    if (same)                                                                                                          \
      return;                                                                                                          \
    member = value;                                                                                                    \
    emit signal();                                                                                                     \
    triggerUpdate(flag);                                                                                               \
  }

// Some setters share a bit: iconName and iconLine use IconFlag, height and heights use HeightFlag,
// so a change to either one of a pair redraws a drawing that has the bit.
KORVANE_LOOK_SETTER(setIconName, m_iconName, const QStringList&, iconNameChanged, IconFlag, value == m_iconName)
KORVANE_LOOK_SETTER(setIconLine, m_iconLine, bool, iconLineChanged, IconFlag, value == m_iconLine)
KORVANE_LOOK_SETTER(setWidth, m_width, float, widthChanged, WidthFlag, !differs(value, m_width))
KORVANE_LOOK_SETTER(setHeight, m_height, float, heightChanged, HeightFlag, !differs(value, m_height))
KORVANE_LOOK_SETTER(setHeights, m_heights, const QList<qreal>&, heightsChanged, HeightFlag, value == m_heights)
KORVANE_LOOK_SETTER(setPointSize, m_pointSize, float, pointSizeChanged, PointSizeFlag, !differs(value, m_pointSize))
KORVANE_LOOK_SETTER(setPointColor, m_pointColor, const QColor&, pointColorChanged, PointColorFlag,
                    value == m_pointColor)
KORVANE_LOOK_SETTER(setFootingColor, m_footingColor, const QColor&, footingColorChanged, FootingColorFlag,
                    value == m_footingColor)
KORVANE_LOOK_SETTER(setLineColor, m_lineColor, const QColor&, lineColorChanged, LineColorFlag, value == m_lineColor)
KORVANE_LOOK_SETTER(setTextColor, m_textColor, const QColor&, textColorChanged, TextColorFlag, value == m_textColor)
KORVANE_LOOK_SETTER(setTextSize, m_textSize, int, textSizeChanged, TextSizeFlag, value == m_textSize)
KORVANE_LOOK_SETTER(setText, m_text, const QStringList&, textChanged, TextFlag, value == m_text)
#undef KORVANE_LOOK_SETTER

std::vector<std::shared_ptr<Gizmo>> CustomGeoData::gizmos() const {
  // The result shares ownership of the gizmos but not of the glues: a redraw still takes them out
  // of the renderer while a caller holds them. An entry is null where its glue stayed empty.
  std::vector<std::shared_ptr<Gizmo>> out;
  for (const GizmoGlue<Gizmo>& glue : m_gizmos)
    out.push_back(glue.gizmo());
  return out;
}

// Each glue here holds its gizmo in the renderer, so dropping it removes the gizmo. Popping from
// the back removes the last one added first.
void CustomGeoData::releaseGizmos() {
  while (!m_gizmos.empty())
    m_gizmos.pop_back();
}

void CustomGeoData::destroyInternals() { releaseGizmos(); }

void CustomGeoData::updateInternals() {
  // Property writes made while QML is still building the object end here; componentComplete()
  // triggers the first real drawing.
  if (!m_complete)
    return;
  // Comes before the other checks, so a disabled object or one without a viewer ends up with no
  // drawing.
  releaseGizmos();
  if (!m_viewer.viewer())
    return;
  if (m_enabled) {
    if (const std::shared_ptr<KorvaneApplication> application = m_viewer.application())
      draw(application);
  }
  // Asked for even when disabled, so that the removal of the old drawing becomes visible too.
  m_viewer.requestRepaint();
}

void CustomGeoData::draw(const std::shared_ptr<KorvaneApplication>& application) {
  // If a draw method throws midway, the gizmos it has already kept stay in m_gizmos until the next
  // release.
  try {
    switch (m_type) {
    case PointMarker: drawPointMarkers(application); break;
    case TextMarker: drawTextMarkers(application); break;
    case LineMarker: drawLineMarker(application); break;
    case LineShape: drawLineShape(application); break;
    case IconShape: drawIcons(application); break;
    case Disc: drawDiscs(application); break;
    }
  } catch (const std::runtime_error&) {
    // An engine without the services drawing needs draws nothing.
  }
}

// Hands the gizmo to the renderer through its glue, so callers set it up completely first. A glue
// that stays empty still takes a place in m_gizmos.
void CustomGeoData::keep(const std::shared_ptr<KorvaneApplication>& application, std::shared_ptr<Gizmo> gizmo) {
  m_gizmos.emplace_back(application, std::move(gizmo));
}

void CustomGeoData::drawPointMarkers(const std::shared_ptr<KorvaneApplication>& application) {
  for (const GeoCoordinateSource::Entry& entry : m_source->getEntries()) {
    // Gizmos take latitude first, whereas createShapeIcon() in the text and icon drawings takes
    // longitude first.
    auto gizmo = std::make_shared<PointMarkerGizmo>(
        std::make_tuple(GeodCoordT<double>(entry.lat, entry.lon), entry.height));
    gizmo->settings.markerSize = m_pointSize;
    gizmo->settings.markerHeight = m_height;
    gizmo->settings.markerColour = rgba(m_pointColor);
    gizmo->settings.lineColour = rgba(m_footingColor);
    gizmo->markDirty();
    keep(application, gizmo);
  }
  m_updateFlags = HeightFlag | PointSizeFlag | PointColorFlag | FootingColorFlag;
}

void CustomGeoData::drawTextMarkers(const std::shared_ptr<KorvaneApplication>& application) {
  KorvaneRendererAPI* renderer = application->getKorvaneRendererAPI();
  const std::vector<GeoCoordinateSource::Entry>& entries = m_source->getEntries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    QString label;
    // Texts match entries by index and the last one repeats: texts A, B with four entries give A,
    // B, B, B. With no texts the labels are empty, which also keeps last() off an empty list.
    if (!m_text.isEmpty())
      label = i < static_cast<std::size_t>(m_text.size()) ? m_text.at(static_cast<int>(i)) : m_text.last();
    // The first string, where drawIcons() puts the icon name, stays empty; the second carries the
    // label.
    const ShapeRenderableID id = renderer->createShapeIcon(
        entries[i].lon, entries[i].lat, std::string(), label.toStdString(), std::string(), std::string(),
        std::string(), m_pointSize, m_height, 0.0f, 100000.0f, m_textSize, rgba(m_textColor), true, false);
    ShapeStyle style = renderer->getShapeStyle(id);
    style.flags |= ShapeStyle::Bold;
    renderer->setShapeStyle(id, style);
    // The gizmo gets the application weakly, so a drawing doesn't keep the engine alive.
    keep(application, std::make_shared<ShapeGizmo>(std::weak_ptr<KorvaneApplication>(application), id));
  }
  m_updateFlags = HeightFlag | TextSizeFlag | TextFlag;
}

// Uses the first two entries and ignores further ones; with fewer than two there is no line to
// draw.
void CustomGeoData::drawLineMarker(const std::shared_ptr<KorvaneApplication>& application) {
  const std::vector<GeoCoordinateSource::Entry>& entries = m_source->getEntries();
  if (entries.size() < 2)
    return;
  // Both ends need their own height for m_heights to count: {30, 80} gives 30 and 80, while {30}
  // falls back to m_height at both ends.
  const bool own = m_heights.size() >= 2;
  const float fromHeight = own ? static_cast<float>(m_heights[0]) : m_height;
  const float toHeight = own ? static_cast<float>(m_heights[1]) : m_height;
  auto gizmo = std::make_shared<LineMarkerGizmo>(
      std::make_tuple(GeodCoordT<double>(entries[0].lat, entries[0].lon), entries[0].height),
      std::make_tuple(GeodCoordT<double>(entries[1].lat, entries[1].lon), entries[1].height));
  gizmo->fromSettings.markerSize = m_pointSize;
  gizmo->fromSettings.markerHeight = fromHeight;
  gizmo->fromSettings.markerColour = rgba(m_pointColor);
  gizmo->fromSettings.lineColour = rgba(m_footingColor);
  // Copied only after fromSettings is filled, so the two ends differ in nothing but the height set
  // next.
  gizmo->toSettings = gizmo->fromSettings;
  gizmo->toSettings.markerHeight = toHeight;
  gizmo->lineColour = rgba(m_lineColor);
  gizmo->markDirty();
  keep(application, gizmo);
  m_updateFlags = HeightFlag | PointSizeFlag | PointColorFlag | FootingColorFlag | LineColorFlag;
}

// Draws the whole path as one renderable with one gizmo, unlike the methods that make one per
// entry.
void CustomGeoData::drawLineShape(const std::shared_ptr<KorvaneApplication>& application) {
  const std::vector<GeoCoordinateSource::Entry>& entries = m_source->getEntries();
  if (entries.size() < 2)
    return;
  KorvaneRendererAPI* renderer = application->getKorvaneRendererAPI();
  GeoProcessingAPI* terrain = application->getGeoProcessingAPI();
  const float zScale = renderer->getShapeZScale();
  ResidentLineString3<float> line(LatLongSrs);
  for (const GeoCoordinateSource::Entry& entry : entries)
    line.getVertices().emplace_back(entry.lon, entry.lat, entry.height);
  // The terrain gets the reciprocal of the renderer's shape scale: a scale of 2 is passed as 0.5.
  std::shared_ptr<ResidentLineString3<float>> projected = terrain->projectOntoHeightfield(line, 1.0f / zScale);
  auto settings = std::make_shared<ResidentLineStringRenderSettings>(
      rgba(m_lineColor), Vector4<float>(1.0f, 0.95f, 0.25f, 1.0f), 0.5f, m_height, m_width, 50000.0f, 60000.0f,
      false, false);
  const ShapeRenderableID id = renderer->createLineStringRenderable(projected, settings);
  keep(application, std::make_shared<ShapeGizmo>(std::weak_ptr<KorvaneApplication>(application), id));
  m_updateFlags = WidthFlag | HeightFlag | LineColorFlag;
}

void CustomGeoData::drawIcons(const std::shared_ptr<KorvaneApplication>& application) {
  // last() below needs a non-empty list.
  if (m_iconName.isEmpty())
    return;
  KorvaneRendererAPI* renderer = application->getKorvaneRendererAPI();
  const std::vector<GeoCoordinateSource::Entry>& entries = m_source->getEntries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Names are matched like the texts in drawTextMarkers(): names A, B with three entries give A,
    // B, B.
    const QString icon =
        i < static_cast<std::size_t>(m_iconName.size()) ? m_iconName.at(static_cast<int>(i)) : m_iconName.last();
    // The fixed 10 and white stand where drawTextMarkers() passes text size and colour, so those
    // two properties don't affect icons.
    const ShapeRenderableID id = renderer->createShapeIcon(
        entries[i].lon, entries[i].lat, icon.toStdString(), std::string(), std::string(), std::string(),
        std::string(), m_pointSize, m_height, 0.0f, 100000.0f, 10, Vector4<float>(1, 1, 1, 1), m_iconLine, false);
    // The style is read back and extended, so the flags it already has are kept.
    ShapeStyle style = renderer->getShapeStyle(id);
    style.flags |= ShapeStyle::Bold;
    renderer->setShapeStyle(id, style);
    keep(application, std::make_shared<ShapeGizmo>(std::weak_ptr<KorvaneApplication>(application), id));
  }
  m_updateFlags = IconFlag | HeightFlag | PointSizeFlag;
}

// One disc per entry, raised by m_height and given half of m_width: an entry at height 120 with
// the defaults 50 and 20 yields height 170 and size 10.
void CustomGeoData::drawDiscs(const std::shared_ptr<KorvaneApplication>& application) {
  for (const GeoCoordinateSource::Entry& entry : m_source->getEntries())
    keep(application, std::make_shared<DiscGizmo>(GeodCoordT<double>(entry.lat, entry.lon), entry.height + m_height,
                                                  m_width * 0.5f));
  m_updateFlags = WidthFlag | HeightFlag;
}

} // namespace qmlbridge
