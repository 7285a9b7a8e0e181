#pragma once
// The viewer item's services to the interface: overlays on the page's stack
// view, analytics events, the dataset's fonts, the camera position on the
// clipboard, screen distances, heights from the terrain, files of the
// dataset folder and screenshots. The item keeps the QML interface and
// passes its calls here.
//
// Threads: the GUI thread only (the last camera arrives queued from the
// render thread).

#include "engine/render/Camera.h"

#include <QObject>
#include <QString>
#include <QUrl>

class KorvaneApplication;
class QJSValue;
class QQmlPropertyMap;
class QQuickItem;
class QVariant;

namespace qmlbridge {
class BridgeViewer;
class GeoCoordinate;
class GoogleAnalytics;
} // namespace qmlbridge

class ViewerServices {
public:
  // `item` is the viewer item, `viewer` its engine side; both outlive this.
  ViewerServices(QQuickItem& item, qmlbridge::BridgeViewer& viewer);

  // Overlays on the page's stack view (the descendant "stackView" of the
  // item's parent item); nothing happens without one.
  void pushUiOverlay(const QUrl& url, const QQmlPropertyMap& properties);
  void popUiOverlay();
  QJSValue createStackViewItem(const QUrl& url, const QQmlPropertyMap& properties);
  void callStackView(const char* method, QGenericArgument argument);
  void setStackViewProperty(const char* name, const QVariant& value);
  QObject* findStackView() const;
  // Leaves the hover over the view to the viewer (done at every push).
  void keepHoverOffStack();

  // The page's analytics object ("googleAnalytics"); events are dropped
  // without one.
  qmlbridge::GoogleAnalytics* findGoogleAnalytics() const;
  void postAnalyticsEvent(const QString& category, const QString& action, const QString& label, int value);
  void postAnalyticsOsEvent();

  // The dataset's font folders' fonts join the application's.
  static void registerFonts(KorvaneApplication& application);

  // The last camera the render thread drew with.
  void setCamera(const Camera& camera) { m_currentCamera = camera; }
  const Camera& currentCamera() const { return m_currentCamera; }

  void turnNorth();
  void positionToClipboard();
  double screenDistance(qmlbridge::GeoCoordinate* coord0, qmlbridge::GeoCoordinate* coord1);
  void projectOntoHeightfield(qmlbridge::GeoCoordinate* coordinate);
  // Only plain file names of the dataset folder; else an empty address.
  QUrl resolveFile(const QString& fileName) const;
  // False (and nothing written) for a URL that is not a local file, or
  // when the file could not be written.
  bool saveScreenshot(const QUrl& filePath, double x, double y, double width, double height);
  // The user's pictures folder (xdg-user-dir PICTURES), else the home folder.
  QString picturesFolder() const;

private:
  QQuickItem& m_item;
  qmlbridge::BridgeViewer& m_viewer;
  Camera m_currentCamera;
};
