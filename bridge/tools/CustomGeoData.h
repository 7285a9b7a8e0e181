/*
 * Declares a QML element that draws one of six kinds of geometry, chosen by `type`, from the
 * coordinates in `geoData`. The properties are plain members behind getters; their setters lead to
 * a redraw through m_update, so the drawing follows a property change without the page asking for
 * it. A redraw needs a completed component, the enabled flag and a viewer with a running engine.
 * The gizmos it makes live in m_gizmos until the next redraw, a viewer change or destruction.
 */
#pragma once
// A page's own geometry in the 3D view, outside the shape database: point
// markers, text labels, a measuring line between two points, an extruded
// line along a path, icons and flat discs, at the coordinates of `geoData`
// (anything a coordinate source accepts). Everything drawn is a gizmo held
// through a glue; icons, labels and the extruded line are shape renderables
// whose gizmos delete them. Every redraw replaces the whole drawing; look
// properties redraw only when the last drawing used them.
//
// Threads: the GUI thread only.

#include "bridge/core/DelayedCall.h"
#include "bridge/tools/GizmoGlue.h"
#include "bridge/tools/ViewerHandle.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

class Gizmo;

namespace qmlbridge {

// Only declared here: a unique_ptr to an incomplete type requires the destructor to be defined
// where the type is complete, which is in the .cpp file.
class GeoCoordinateSource;

// The QML engine calls the QQmlParserStatus methods around its initial property writes. An object
// created from C++ draws nothing until someone calls componentComplete(). QObject has to stay the
// first base class for moc.
class CustomGeoData : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(Type type READ type WRITE setType NOTIFY typeChanged)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(QVariant geoData READ geoData WRITE setGeoData NOTIFY geoDataChanged)
  Q_PROPERTY(QStringList iconName READ iconName WRITE setIconName NOTIFY iconNameChanged)
  Q_PROPERTY(bool iconLine READ iconLine WRITE setIconLine NOTIFY iconLineChanged)
  Q_PROPERTY(float width READ width WRITE setWidth NOTIFY widthChanged)
  Q_PROPERTY(float height READ height WRITE setHeight NOTIFY heightChanged)
  Q_PROPERTY(QList<qreal> heights READ heights WRITE setHeights NOTIFY heightsChanged)
  Q_PROPERTY(float pointSize READ pointSize WRITE setPointSize NOTIFY pointSizeChanged)
  Q_PROPERTY(QColor pointColor READ pointColor WRITE setPointColor NOTIFY pointColorChanged)
  Q_PROPERTY(QColor footingColor READ footingColor WRITE setFootingColor NOTIFY footingColorChanged)
  Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY lineColorChanged)
  Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
  Q_PROPERTY(int textSize READ textSize WRITE setTextSize NOTIFY textSizeChanged)
  Q_PROPERTY(QStringList text READ text WRITE setText NOTIFY textChanged)
public:
  // draw() has one case per value, so a new type needs a case there and a draw method that sets
  // m_updateFlags. The two line types need at least two coordinates.
  enum Type { PointMarker = 0, TextMarker = 1, LineMarker = 2, LineShape = 3, IconShape = 4, Disc = 5 };
  Q_ENUM(Type)

  // Which look properties a drawing used.
  enum UpdateFlag : std::uint32_t {
    // Each flag is a bit of its own, so that a drawing can combine them: WidthFlag | HeightFlag is
    // 0x6. A new flag takes the next free bit, 0x400.
    IconFlag = 0x1,
    WidthFlag = 0x2,
    HeightFlag = 0x4,
    PointSizeFlag = 0x8,
    PointColorFlag = 0x10,
    FootingColorFlag = 0x20,
    LineColorFlag = 0x40,
    TextColorFlag = 0x80,
    TextSizeFlag = 0x100,
    TextFlag = 0x200,
  };

  explicit CustomGeoData(QObject* parent = nullptr);
  ~CustomGeoData() override;

  bool enabled() const { return m_enabled; }
  void setEnabled(bool enabled);
  Type type() const { return m_type; }
  void setType(Type type);
  QObject* viewer() const { return m_viewer.object(); }
  void setViewer(QObject* viewer);
  QVariant geoData() const { return m_geoData; }
  void setGeoData(const QVariant& data);
  QStringList iconName() const { return m_iconName; }
  void setIconName(const QStringList& names);
  bool iconLine() const { return m_iconLine; }
  void setIconLine(bool on);
  float width() const { return m_width; }
  void setWidth(float width);
  float height() const { return m_height; }
  void setHeight(float height);
  // Used by LineMarker alone, for the heights at its two ends.
  QList<qreal> heights() const { return m_heights; }
  void setHeights(const QList<qreal>& heights);
  float pointSize() const { return m_pointSize; }
  void setPointSize(float size);
  QColor pointColor() const { return m_pointColor; }
  void setPointColor(const QColor& color);
  QColor footingColor() const { return m_footingColor; }
  void setFootingColor(const QColor& color);
  QColor lineColor() const { return m_lineColor; }
  void setLineColor(const QColor& color);
  QColor textColor() const { return m_textColor; }
  void setTextColor(const QColor& color);
  int textSize() const { return m_textSize; }
  void setTextSize(int size);
  QStringList text() const { return m_text; }
  void setText(const QStringList& text);

  // Nothing to prepare: m_complete already starts out false.
  void classBegin() override {}
  void componentComplete() override;

  // The mask left by the last drawing that ran to its end; 0 before the first.
  std::uint32_t updateFlags() const { return m_updateFlags; }
  // What is drawn now.
  std::vector<std::shared_ptr<Gizmo>> gizmos() const;

signals:
  void enabledChanged();
  void typeChanged();
  void viewerChanged();
  void geoDataChanged();
  void iconNameChanged();
  void iconLineChanged();
  void widthChanged();
  void heightChanged();
  void heightsChanged();
  void pointSizeChanged();
  void pointColorChanged();
  void footingColorChanged();
  void lineColorChanged();
  void textColorChanged();
  void textSizeChanged();
  void textChanged();

protected slots:
  // Redraws unconditionally; for changes that concern whether, where or what to draw.
  void triggerUpdate();
  // Redraws only if the given bits overlap m_updateFlags; for changes of look.
  void triggerUpdate(std::uint32_t updateFlags);
  void setUpdateFlags(std::uint32_t updateFlags);

private slots:
  // The handler of m_update; setters go through triggerUpdate() instead of calling it.
  void updateInternals();
  void destroyInternals();

private:
  void releaseGizmos();
  void draw(const std::shared_ptr<KorvaneApplication>& application);
  void drawPointMarkers(const std::shared_ptr<KorvaneApplication>& application);
  void drawTextMarkers(const std::shared_ptr<KorvaneApplication>& application);
  void drawLineMarker(const std::shared_ptr<KorvaneApplication>& application);
  void drawLineShape(const std::shared_ptr<KorvaneApplication>& application);
  void drawIcons(const std::shared_ptr<KorvaneApplication>& application);
  void drawDiscs(const std::shared_ptr<KorvaneApplication>& application);
  void keep(const std::shared_ptr<KorvaneApplication>& application, std::shared_ptr<Gizmo> gizmo);

  // Set once by componentComplete() and not cleared again.
  bool m_complete = false;
  bool m_enabled = true;
  Type m_type = PointMarker;
  ViewerHandle m_viewer;
  QVariant m_geoData;
  // Matched to the coordinates by index; the last name serves any coordinates left over.
  QStringList m_iconName;
  bool m_iconLine = true;
  // The width of the extruded line, and twice the size given to a disc.
  float m_width = 20;
  // Its effect depends on the type: markers, icons and the extruded line take it as their height
  // setting, while discs add it to the height of their coordinate.
  float m_height = 50;
  QList<qreal> m_heights;
  float m_pointSize = 8;
  QColor m_pointColor{QStringLiteral("#ff0000")};
  // QColor reads eight hex digits with alpha first, so this is white with alpha 127 of 255, about
  // half transparent.
  QColor m_footingColor{QStringLiteral("#7fffffff")};
  QColor m_lineColor{QStringLiteral("#ffffff")};
  QColor m_textColor{QStringLiteral("#ffffff")};
  int m_textSize = 16;
  QStringList m_text;
  // Owns the drawing: erasing an element takes its gizmo out of the renderer.
  std::vector<GizmoGlue<Gizmo>> m_gizmos;
  std::uint32_t m_updateFlags = 0;
  DelayedCall m_update;
  // Turns m_geoData into entries and signals when they change.
  std::unique_ptr<GeoCoordinateSource> m_source;
};

} // namespace qmlbridge
