#include "bridge/shapes/ShapeObject.h"

#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <QColor>

namespace qmlbridge {

namespace {

QColor colorOf(const ShapeStyle& style) {
  return QColor::fromRgbF(double(style.color.x), double(style.color.y), double(style.color.z),
                          double(style.color.w));
}

} // namespace

ShapeObject::ShapeObject(ShapeId id, std::string name, QString category, ShapeDrawingControl* drawing,
                         ShapeClass* shapeClass, QObject* parent)
    : KorvaneEntity(Shape, parent), m_drawing(drawing), m_class(shapeClass), m_id(id), m_name(std::move(name)),
      m_category(std::move(category)) {
  if (m_drawing) {
    m_renderableId = m_drawing->getRenderableID(m_id);
    m_rendering = m_drawing->isRenderingEnabled(m_renderableId);
  }
}

ShapeObject::~ShapeObject() = default;

void ShapeObject::release() {
  m_drawing = nullptr;
  m_group = nullptr;
}

ShapeObject::RenderableId ShapeObject::renderableId() {
  if (m_renderableId == 0)
    learnRenderable();
  return m_renderableId;
}

void ShapeObject::learnRenderable() {
  if (!m_drawing)
    return;
  m_renderableId = m_drawing->getRenderableID(m_id);
  if (m_renderableId == 0)
    return;
  // The texts are the record's attributes, which came with it.
  pullStrings();
  const bool was = visible();
  if (!m_renderingChosen && m_drawing->isRenderingEnabled(m_renderableId) != m_rendering) {
    m_rendering = !m_rendering;
    emit renderingChanged();
    tell(ShapeChange::Switches);
  }
  // A shape hidden before its renderable came stays hidden.
  if (m_renderingChosen || !visible())
    m_drawing->enableRendering(m_renderableId, visible());
  if (m_highlight || m_highlightExt)
    m_drawing->enableHighlight(m_renderableId, true);
  if (m_faded)
    m_drawing->enableFading(m_renderableId, true);
  if (m_bold)
    m_drawing->enableBold(m_renderableId, true);
  if (m_superBold) {
    ShapeStyle style = m_drawing->getShapeStyle(m_renderableId);
    style.flags |= ShapeStyle::SuperBold;
    m_drawing->setShapeStyle(m_renderableId, style);
  }
  if (visible() != was)
    announceVisibility();
}

void ShapeObject::readStrings() {
  ShapeDatabaseAPI* service = m_drawing ? m_drawing->shapeDatabaseService() : nullptr;
  ShapeLabel label;
  // A shape the engine no longer knows keeps the texts it had.
  if (!service || !service->getShapeLabel(m_id, label))
    return;
  m_name = std::move(label.name);
  const QString category = QString::fromStdString(label.category);
  // Unchanged, it stays the text its category shares.
  if (category != m_category)
    m_category = category;
}

void ShapeObject::pullStrings() {
  readStrings();
  emit stringsChanged();
  tell(ShapeChange::Strings);
}

void ShapeObject::tell(ShapeChange change) {
  if (m_drawing)
    m_drawing->shapeChanged(*this, change);
}

void ShapeObject::announceVisibility() {
  emit visibleChanged();
  tell(ShapeChange::Visible);
  emit requiresRedraw();
  tell(ShapeChange::Redraw);
}

std::shared_ptr<::ShapeObject> ShapeObject::engineShape() const {
  ShapeDatabaseAPI* service = m_drawing ? m_drawing->shapeDatabaseService() : nullptr;
  if (!service)
    return nullptr;
  try {
    if (service->shapeExists(m_id))
      return service->getShapeObject(m_id);
  } catch (const std::exception&) {
  }
  return nullptr;
}

QString ShapeObject::engineText(const char* attribute) const {
  const std::shared_ptr<::ShapeObject> shape = engineShape();
  return shape ? QString::fromStdString(shape->getAttributeValue(attribute)) : QString();
}

void ShapeObject::applyVisibility(bool wasVisible) {
  if (m_drawing)
    m_drawing->enableRendering(m_renderableId, visible());
  if (visible() != wasVisible)
    announceVisibility();
}

void ShapeObject::redrawIfVisible() {
  if (visible()) {
    emit requiresRedraw();
    tell(ShapeChange::Redraw);
  }
}

void ShapeObject::setRendering(bool rendering) {
  renderableId(); // a renderable that came late takes the switches so far first
  if (!m_switchable || rendering == m_rendering)
    return;
  const bool was = visible();
  m_rendering = rendering;
  m_renderingChosen = true;
  emit renderingChanged();
  tell(ShapeChange::Switches);
  applyVisibility(was);
}

void ShapeObject::setRenderingExt(bool rendering) {
  renderableId(); // a renderable that came late takes the switches so far first
  if (rendering == m_renderingExt)
    return;
  const bool was = visible();
  m_renderingExt = rendering;
  emit renderingExtChanged();
  applyVisibility(was);
}

void ShapeObject::setHighlight(bool highlight) {
  renderableId(); // a renderable that came late takes the switches so far first
  if (highlight == m_highlight)
    return;
  m_highlight = highlight;
  emit highlightChanged();
  if (m_drawing)
    m_drawing->enableHighlight(m_renderableId, m_highlight || m_highlightExt);
  redrawIfVisible();
}

void ShapeObject::setHighlightExt(bool highlight) {
  renderableId(); // a renderable that came late takes the switches so far first
  if (highlight == m_highlightExt)
    return;
  m_highlightExt = highlight;
  emit highlightChanged();
  if (m_drawing)
    m_drawing->enableHighlight(m_renderableId, m_highlight || m_highlightExt);
  redrawIfVisible();
}

void ShapeObject::setFaded(bool faded) {
  renderableId(); // a renderable that came late takes the switches so far first
  if (faded == m_faded)
    return;
  m_faded = faded;
  if (m_drawing)
    m_drawing->enableFading(m_renderableId, faded);
  emit fadedChanged();
  tell(ShapeChange::Switches);
  redrawIfVisible();
}

void ShapeObject::setBold(bool bold) {
  renderableId(); // a renderable that came late takes the switches so far first
  if (bold == m_bold)
    return;
  m_bold = bold;
  if (m_drawing)
    m_drawing->enableBold(m_renderableId, bold);
  emit boldChanged();
  tell(ShapeChange::Switches);
  redrawIfVisible();
}

void ShapeObject::setSuperBold(bool superBold) {
  renderableId(); // a renderable that came late takes the switches so far first
  if (superBold == m_superBold)
    return;
  m_superBold = superBold;
  if (m_drawing) {
    ShapeStyle style = m_drawing->getShapeStyle(m_renderableId);
    if (superBold)
      style.flags |= ShapeStyle::SuperBold;
    else
      style.flags &= ~ShapeStyle::SuperBold;
    m_drawing->setShapeStyle(m_renderableId, style);
  }
  emit superBoldChanged();
  redrawIfVisible();
}

QVariant ShapeObject::forcedColor() const {
  if (m_drawing) {
    const ShapeStyle style = m_drawing->getShapeStyle(m_renderableId);
    if (style.flags & ShapeStyle::ForcedColor)
      return QVariant::fromValue(colorOf(style));
  }
  return QVariant::fromValue(QColor());
}

void ShapeObject::setForcedColor(const QVariant& value) {
  renderableId(); // a renderable that came late takes the switches so far first
  if (!m_drawing)
    return;
  ShapeStyle style = m_drawing->getShapeStyle(m_renderableId);
  if (value.canConvert<QColor>()) {
    const QColor color = value.value<QColor>();
    if ((style.flags & ShapeStyle::ForcedColor) && colorOf(m_drawing->getShapeStyle(m_renderableId)) == color)
      return;
    style.color = Vector4<float>{float(color.redF()), float(color.greenF()), float(color.blueF()),
                                 float(color.alphaF())};
    style.flags |= ShapeStyle::ForcedColor;
  } else {
    if (!(style.flags & ShapeStyle::ForcedColor))
      return;
    style.flags &= ~ShapeStyle::ForcedColor;
  }
  m_drawing->setShapeStyle(m_renderableId, style);
  emit forcedColorChanged();
}

void ShapeObject::resetForcedColor() {
  renderableId(); // a renderable that came late takes the switches so far first
  if (!m_drawing)
    return;
  ShapeStyle style = m_drawing->getShapeStyle(m_renderableId);
  if (!(style.flags & ShapeStyle::ForcedColor))
    return;
  style.flags &= ~ShapeStyle::ForcedColor;
  m_drawing->setShapeStyle(m_renderableId, style);
  emit forcedColorChanged();
}

bool ShapeObject::isPath() const {
  std::string srs;
  return getGeometry(srs).size() >= 2;
}

void ShapeObject::toggleRendering() { setRendering(!m_rendering); }

void ShapeObject::flyTo() {
  if (m_drawing)
    m_drawing->flyTo(m_id);
}

QString ShapeObject::getAttributeValue(const QString& attributeName) const {
  const std::shared_ptr<::ShapeObject> shape = engineShape();
  if (!shape)
    return QString();
  const std::string name = attributeName.toStdString();
  if (!shape->hasAttribute(name))
    return QString();
  return QString::fromStdString(shape->getAttributeValue(name));
}

std::vector<Vector3<float>> ShapeObject::getGeometry(std::string& srs) const {
  std::vector<Vector3<float>> points;
  if (ShapeDatabaseAPI* service = m_drawing ? m_drawing->shapeDatabaseService() : nullptr)
    srs = service->getShapeGeometry(m_id, points);
  return points;
}

std::vector<Vector3<float>> ShapeObject::getGeometryInSrs(const std::string& srs) const {
  std::vector<Vector3<float>> points;
  if (ShapeDatabaseAPI* service = m_drawing ? m_drawing->shapeDatabaseService() : nullptr)
    service->getShapeGeometryInSrs(m_id, points, srs);
  return points;
}

bool ShapeObject::suggestMarkerPosition(const Camera& camera, Vector2<float>& position) const {
  return m_drawing && m_drawing->suggestMarkerPosition(m_renderableId, camera, position);
}

} // namespace qmlbridge
