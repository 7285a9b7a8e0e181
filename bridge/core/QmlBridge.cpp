/*
 * Registers the QML types under the module URI and version that the registration carries, then
 * serves the pages through a singleton that createSingleton() builds. Constructing one sets the
 * version and reads the proxy file. The two developer switches are statics, so start-up code can
 * set them before an instance exists; a later write through a setter changes the shared value, but
 * the signal comes from the written instance alone. The number helpers use the default QLocale at
 * the time of the call and report unreadable text as NaN.
 */
#include "bridge/core/QmlBridge.h"

#include "app/common/QmlRegistration.h"
#include "bridge/core/CheckBox.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/GeoCoordinateString.h"
#include "bridge/core/GoogleAnalytics.h"
#include "bridge/core/Internationalization.h"
#include "bridge/core/KorvaneEntity.h"
#include "bridge/core/MtOperationsCenterReader.h"
#include "bridge/core/Network.h"
#include "bridge/core/SelectionDialog.h"
#include "bridge/core/Registration.h"
#include "bridge/core/Session.h"
#include "bridge/core/Settings.h"
#include "bridge/core/Style.h"
#include "bridge/core/UiConfig.h"

#include <QLocale>
#include <QQmlEngine>
#include <QQmlListReference>

#include <limits>

namespace qmlbridge {

bool QmlBridge::s_devUtils = false;
bool QmlBridge::s_showDbIds = false;

QmlBridge::QmlBridge(QObject* parent) : QObject(parent) {
  m_appVersion.set(applicationVersion());
  // This only fills in the values; Qt's application proxy stays as it is until apply() is called.
  m_proxySettings.load();
}

void QmlBridge::registerTypes(const QmlRegistration& registration) {
  registerSingleton<QmlBridge>(registration, "QmlBridge", &QmlBridge::createSingleton);

  // The module's other types join here as their classes are built; only the
  // order matters that "Version" comes last (the shell and the other
  // subsystems register theirs before this function runs).
  registration.registerType<CheckBox>("CheckBoxImpl");
  registration.registerType<GeoCoordinate>("GeoCoordinate");
  registration.registerType<GeoCoordinateString>("GeoCoordinateString");
  registration.registerType<GoogleAnalytics>("GoogleAnalytics");
  registration.registerType<MtOperationsCenterReader>("MtOperationsCenterReader");
  registration.registerType<SelectionDialog>("SelectionDialog");

  // These are named for QML so that it can use their enums and property types, such as
  // Network.Online, while the objects themselves come from C++.
  registerUncreatableType<Internationalization>(registration, "Internationalization");
  registerUncreatableType<Network>(registration, "Network");
  registerUncreatableType<ProxySettings>(registration, "ProxySettings");
  registerUncreatableType<KorvaneEntity>(registration, "KorvaneEntity");
  registerUncreatableType<Settings>(registration, "Settings");
  registration.registerType<Style>("Style");
  registration.registerType<Session>("Session");
  registration.registerType<SessionData>("SessionData");
  registration.registerType<SessionList>("SessionList");
  registration.registerType<UiConfig>("UiConfig");
  qmlRegisterAnonymousType<Styles>(registration.getUri().c_str(), registration.getMajorVersion());

  registration.registerType<QmlVersion>("Version");
}

GeoCoordinate* QmlBridge::coordinateFromLatLon(double lat, double lon, double height) const {
  auto* coordinate = new GeoCoordinate(nullptr);
  coordinate->setLatLonHeight(lat, lon, height);
  // Without a parent and with this ownership the script engine may collect the object once no
  // script refers to it; C++ must not keep the pointer.
  QQmlEngine::setObjectOwnership(coordinate, QQmlEngine::JavaScriptOwnership);
  return coordinate;
}

QObject* QmlBridge::createSingleton(QQmlEngine*, QJSEngine*) { return new QmlBridge(); }

template <>
std::vector<QObject*> QmlBridge::unpackVariant<QObject*>(const QVariant& value, const QString&) {
  std::vector<QObject*> objects;
  // A null QObject* held in the variant comes back as one null element; the null check applies to
  // list properties further down.
  if (value.canConvert<QObject*>()) {
    objects.push_back(value.value<QObject*>());
    return objects;
  }
  // A value that does not convert to a list gives an empty one here, so the loop adds nothing.
  // Elements that are not objects are skipped.
  for (const QVariant& element : value.toList())
    if (element.canConvert<QObject*>())
      objects.push_back(element.value<QObject*>());
  if (value.canConvert<QQmlListReference>()) {
    const QQmlListReference list = value.value<QQmlListReference>();
    for (int i = 0; i < list.count(); ++i)
      if (QObject* object = list.at(i))
        objects.push_back(object);
  }
  return objects;
}

Version QmlBridge::applicationVersion() { return Version(2, 5, 0, 2); }

bool QmlBridge::isDevUtils() { return s_devUtils; }

void QmlBridge::enableDevUtils() { s_devUtils = true; }

void QmlBridge::enableShowDbIds() { s_showDbIds = true; }

void QmlBridge::setDevUtils(bool devUtils) {
  if (s_devUtils == devUtils)
    return;
  s_devUtils = devUtils;
  emit devUtilsChanged();
}

bool QmlBridge::showDbIds() const { return s_showDbIds; }

void QmlBridge::setShowDbIds(bool showDbIds) {
  if (s_showDbIds == showDbIds)
    return;
  s_showDbIds = showDbIds;
  emit showDbIdsChanged();
}

bool QmlBridge::isQmlUrl(const QUrl& url) const {
  return url.fileName(QUrl::FullyDecoded).endsWith(QLatin1String(".qml"), Qt::CaseSensitive);
}

QString QmlBridge::floatToStringLocale(float value, int precision) const {
  return doubleToStringLocale(static_cast<double>(value), precision);
}

QString QmlBridge::doubleToStringLocale(double value, int precision) const {
  // The L in the place marker selects the default locale: 1234.5 with precision 2 becomes
  // "1.234,50" in German. A plain %1 would give "1234.50".
  return QStringLiteral("%L1").arg(value, 0, 'f', precision, QLatin1Char(' '));
}

float QmlBridge::parseFloatLocale(QString text, bool strict) const {
  const QLocale locale;
  // In German "1.234,5" becomes "1234,5" and reads as 1234.5, but "1.5" becomes "15" and reads as
  // 15.
  if (!strict)
    text.remove(locale.groupSeparator());
  bool ok = false;
  const float value = locale.toFloat(text, &ok);
  // NaN differs even from itself, so callers must test with isNaN and not with a comparison.
  return ok ? value : std::numeric_limits<float>::quiet_NaN();
}

// Takes the same steps as parseFloatLocale() with a wider range: 1e39 is a number here, but NaN
// there because a float cannot hold it.
double QmlBridge::parseDoubleLocale(QString text, bool strict) const {
  const QLocale locale;
  if (!strict)
    text.remove(locale.groupSeparator());
  bool ok = false;
  const double value = locale.toDouble(text, &ok);
  return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

} // namespace qmlbridge
