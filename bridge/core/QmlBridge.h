#pragma once
// The module "de.altiplex" of the interface: registerTypes makes every bridge
// type known to QML, and the singleton "QmlBridge" gives the pages the
// application version, the build's fixed facts, two developer switches,
// locale-aware numbers, a test for page URLs and the user's proxy settings.
//
// Threads: the GUI thread only. The two switches are process-wide; each QML
// engine gets its own singleton with its own version and proxy objects.

#include "bridge/core/ProxySettings.h"
#include "bridge/core/QmlVersion.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <vector>

namespace qmlbridge {
class GeoCoordinate;
}

class QJSEngine;
class QQmlEngine;
class QmlRegistration;

namespace qmlbridge {

class QmlBridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool devUtils READ devUtils WRITE setDevUtils NOTIFY devUtilsChanged)
  Q_PROPERTY(bool showDbIds READ showDbIds WRITE setShowDbIds NOTIFY showDbIdsChanged)
  Q_PROPERTY(bool publicBuild READ publicBuild CONSTANT)
  Q_PROPERTY(bool testingBuild READ testingBuild CONSTANT)
  Q_PROPERTY(bool internalBuild READ internalBuild CONSTANT)
  Q_PROPERTY(QString buildType READ buildType CONSTANT)
  Q_PROPERTY(QColor buildColor READ buildColor CONSTANT)
  Q_PROPERTY(QString buildFlavor READ buildFlavor CONSTANT)
  Q_PROPERTY(Platform platform READ platform CONSTANT)
  Q_PROPERTY(qmlbridge::QmlVersion* appVersion READ appVersion CONSTANT)
  Q_PROPERTY(qmlbridge::ProxySettings* proxySettings READ proxySettings CONSTANT)
public:
  enum Platform { Unknown = 0, Windows = 1, MacOS = 2 };
  Q_ENUM(Platform)

  // Version 2.5.0.2 and the proxy settings loaded from the proxy file.
  explicit QmlBridge(QObject* parent = nullptr);

  // Once per process, before the first QML engine loads a page.
  static void registerTypes(const QmlRegistration& registration);
  // The factory of the singleton; the engine owns what it returns.
  static QObject* createSingleton(QQmlEngine* engine, QJSEngine* scriptEngine);
  static Version applicationVersion();
  // The elements of a QML value: one object, the objects of a list, or the
  // non-null objects of a QML list property. `property` does not change the
  // result. Only T = QObject* is provided.
  template <class T>
  static std::vector<T> unpackVariant(const QVariant& value, const QString& property);
  static bool isDevUtils();
  // For the start-up, before registerTypes; they emit nothing.
  static void enableDevUtils();
  static void enableShowDbIds();

  // Always reads false; writing switches the process-wide flag that
  // isDevUtils() reports.
  bool devUtils() const { return false; }
  void setDevUtils(bool devUtils);
  bool showDbIds() const;
  void setShowDbIds(bool showDbIds);
  bool publicBuild() const { return true; }
  bool testingBuild() const { return false; }
  bool internalBuild() const { return false; }
  QString buildType() const { return QStringLiteral("public"); }
  QColor buildColor() const { return QColor(QStringLiteral("#0000FF")); }
  QString buildFlavor() const { return QString(); }
  Platform platform() const { return MacOS; }
  QmlVersion* appVersion() { return &m_appVersion; }
  ProxySettings* proxySettings() { return &m_proxySettings; }

  // Whether the URL's file name (decoded, without path, query or fragment)
  // ends in ".qml", letter case counting.
  Q_INVOKABLE bool isQmlUrl(const QUrl& url) const;
  // Fixed-point in the default locale (the interface language), with its
  // decimal point and digit groups; precision -1 gives six decimals.
  Q_INVOKABLE QString floatToStringLocale(float value, int precision = -1) const;
  Q_INVOKABLE QString doubleToStringLocale(double value, int precision = -1) const;
  // In the default locale; its group separators are dropped first unless
  // strict. NaN for a text the locale cannot convert.
  Q_INVOKABLE float parseFloatLocale(QString text, bool strict = false) const;
  Q_INVOKABLE double parseDoubleLocale(QString text, bool strict = false) const;
  // A new coordinate that the calling QML engine owns (and collects).
  Q_INVOKABLE qmlbridge::GeoCoordinate* coordinateFromLatLon(double lat, double lon, double height = 0) const;

signals:
  void devUtilsChanged();
  void showDbIdsChanged();

private:
  QmlVersion m_appVersion;
  ProxySettings m_proxySettings;

  static bool s_devUtils;
  static bool s_showDbIds;
};

template <>
std::vector<QObject*> QmlBridge::unpackVariant<QObject*>(const QVariant& value, const QString& property);

} // namespace qmlbridge
