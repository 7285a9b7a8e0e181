#pragma once
// The QML object of one shape of the shape database: its identifiers and
// texts, its display switches and access to its attributes and geometry.
// It is the pickable entity of the shape. Every change of a display switch
// goes at once to the renderer through the database that made it; the
// object itself reads only the engine shape and its geometry, through the
// engine service by the shape's identifier: it keeps the texts a list shows
// and asks for the engine's object only while it reads an attribute, so
// that a long list of places holds no engine object per place.
//
// Threads: the GUI thread only.

#include "bridge/core/KorvaneEntity.h"
#include "bridge/shapes/ShapeDatabaseControls.h"
#include "engine/foundation/math/Vector.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class ShapeObject;

namespace qmlbridge {

class ShapeClass;
class ShapeCollection;
class ShapeDatabase;

class ShapeObject : public KorvaneEntity {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY stringsChanged)
  Q_PROPERTY(QString category READ category NOTIFY stringsChanged)
  Q_PROPERTY(QString qmlInfo READ qmlInfo NOTIFY stringsChanged)
  Q_PROPERTY(QString htmlInfo READ htmlInfo NOTIFY stringsChanged)
  Q_PROPERTY(QString cardInfo READ cardInfo NOTIFY stringsChanged)
  Q_PROPERTY(qmlbridge::ShapeClass* shapeClass READ shapeClass CONSTANT)
  Q_PROPERTY(bool switchable READ switchable CONSTANT)
  Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
  Q_PROPERTY(bool rendering READ rendering WRITE setRendering NOTIFY renderingChanged)
  Q_PROPERTY(bool renderingExt READ renderingExt WRITE setRenderingExt NOTIFY renderingExtChanged)
  Q_PROPERTY(bool highlight READ highlight WRITE setHighlight NOTIFY highlightChanged)
  Q_PROPERTY(bool highlightExt READ highlightExt WRITE setHighlightExt NOTIFY highlightChanged)
  Q_PROPERTY(bool faded READ faded WRITE setFaded NOTIFY fadedChanged)
  Q_PROPERTY(bool bold READ bold WRITE setBold NOTIFY boldChanged)
  Q_PROPERTY(bool superBold READ superBold WRITE setSuperBold NOTIFY superBoldChanged)
  Q_PROPERTY(QVariant forcedColor READ forcedColor WRITE setForcedColor RESET resetForcedColor NOTIFY
                 forcedColorChanged)
  Q_PROPERTY(bool isPath READ isPath CONSTANT)
public:
  using ShapeId = std::uint64_t;
  using RenderableId = unsigned long long;
  using ShapeChange = ShapeDrawingControl::ShapeChange;

  // Made by the database for one engine shape with the name and category
  // the engine gives it (the category as the text its category shares); drawing (null: none, and nothing read from the
  // engine) takes its display switches and styles and gives the engine.
  ShapeObject(ShapeId id, std::string name, QString category, ShapeDrawingControl* drawing,
              ShapeClass* shapeClass, QObject* parent);
  ~ShapeObject() override;

  QString name() const { return QString::fromStdString(m_name); }
  QString category() const { return m_category; }
  // Read from the engine when asked: they may be long, and a long list of
  // places shows them for one place at a time.
  QString qmlInfo() const { return engineText("qml"); }
  QString htmlInfo() const { return engineText("html"); }
  QString cardInfo() const { return engineText("card"); }
  ShapeClass* shapeClass() const { return m_class; }
  bool switchable() const { return m_switchable; }
  bool visible() const { return m_rendering && m_renderingExt; }

  bool rendering() const { return m_rendering; }
  void setRendering(bool rendering);
  bool renderingExt() const { return m_renderingExt; }
  void setRenderingExt(bool rendering);
  bool highlight() const { return m_highlight; }
  void setHighlight(bool highlight);
  bool highlightExt() const { return m_highlightExt; }
  void setHighlightExt(bool highlight);
  bool faded() const { return m_faded; }
  void setFaded(bool faded);
  bool bold() const { return m_bold; }
  void setBold(bool bold);
  bool superBold() const { return m_superBold; }
  void setSuperBold(bool superBold);
  // A colour while the renderable's style forces one, else an invalid colour.
  QVariant forcedColor() const;
  // Anything that converts to a colour forces it; anything else (undefined)
  // lifts the forced colour.
  void setForcedColor(const QVariant& color);
  void resetForcedColor();
  bool isPath() const;

  Q_INVOKABLE void toggleRendering();
  Q_INVOKABLE void flyTo();
  // A null text when the shape lacks the attribute; read afresh every time.
  Q_INVOKABLE QString getAttributeValue(const QString& attributeName) const;

  ShapeId id() const { return m_id; }
  // 0 while the shape has none. A streamed shape's record, and with it its
  // renderable, may come after this object was made: until then it is
  // asked for again each time (see learnRenderable).
  RenderableId renderableId();
  // The vertices and, in srs, their spatial reference; empty without engine.
  std::vector<Vector3<float>> getGeometry(std::string& srs) const;
  std::vector<Vector3<float>> getGeometryInSrs(const std::string& srs) const;
  bool suggestMarkerPosition(const Camera& camera, Vector2<float>& position) const;

signals:
  void stringsChanged();
  void visibleChanged();
  void renderingChanged();
  void renderingExtChanged();
  void highlightChanged();
  void labeledChanged();
  void fadedChanged();
  void boldChanged();
  void superBoldChanged();
  void forcedColorChanged();
  void requiresRedraw();

protected slots:
  void pullStrings();

private:
  // The database connects its language change to pullStrings, and makes
  // the object of a row with what the row knows of its switches.
  friend class ShapeDatabase;
  // A category the database followed the shape into counts it here.
  friend class ShapeCollection;
  // Takes the renderable of a shape whose record came after construction,
  // and the texts the record brought: the drawn state is read from the
  // renderer as construction would have, unless a switch set since then
  // decides it, and every other switch set since then is handed on to it.
  void learnRenderable();
  // Tells the renderer the drawn state and the signals their changes.
  void applyVisibility(bool wasVisible);
  void redrawIfVisible();
  void readStrings();
  // The signals of a change of the drawn state, and the database told.
  void announceVisibility();
  void tell(ShapeChange change);
  QString engineText(const char* attribute) const;
  // The engine's object of the shape for one read, null when it has none or
  // the object was released.
  std::shared_ptr<::ShapeObject> engineShape() const;

  // Lets go of the database, and with it the engine, before the object dies:
  // it reads and changes nothing from then on, also while QML still asks
  // it as its dying neighbours leave their lists.
  void release();

  // Null once released.
  ShapeDrawingControl* m_drawing;
  ShapeClass* const m_class;
  // The database's category holding the shape, which it keeps counted
  // without a connection per member; null outside the tree.
  ShapeCollection* m_group = nullptr;
  ShapeId m_id = 0;
  RenderableId m_renderableId = 0;
  // The database's row the object was made for; ~0 for none.
  std::uint32_t m_row = ~std::uint32_t(0);
  // UTF-8, as the engine hands it out.
  std::string m_name;
  // The database hands each shape of a category the same shared text.
  QString m_category;
  const bool m_switchable = true;
  bool m_rendering = false;
  // The rendering switch was set after construction.
  bool m_renderingChosen = false;
  bool m_renderingExt = true;
  bool m_highlight = false;
  bool m_highlightExt = false;
  bool m_faded = false;
  bool m_bold = false;
  bool m_superBold = false;
  // The side of its category's counts the shape is on.
  bool m_countedInGroup = false;
};

} // namespace qmlbridge
