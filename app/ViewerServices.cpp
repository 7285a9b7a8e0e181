/*
 * Carries out the viewer item's side jobs: overlays, fonts, analytics events, camera and terrain
 * queries, and screenshots. The overlay and analytics objects are looked up by object name under
 * the item's parent at each use, so they may be absent, and then the call does nothing. The engine
 * is likewise asked of the bridge viewer on each call, and without one the camera and terrain
 * calls that need it return early. Failures are logged or returned as an empty or false result
 * rather than thrown.
 */
#include "app/ViewerServices.h"

#include "app/common/RenderSync.h"
#include "app/common/ViewerText.h"
#include "bridge/core/BridgeViewer.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/GoogleAnalytics.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/navigation/NavigationAPI.h"

#include <QClipboard>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSysInfo>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <exception>

namespace {

// Radians times this give degrees: pi / 2 becomes 90.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

} // namespace

ViewerServices::ViewerServices(QQuickItem& item, qmlbridge::BridgeViewer& viewer) : m_item(item), m_viewer(viewer) {}

// ---- Overlays ---------------------------------------------------------------

QObject* ViewerServices::findStackView() const {
  QQuickItem* parent = m_item.parentItem();
  return parent ? parent->findChild<QObject*>(QStringLiteral("stackView")) : nullptr;
}

void ViewerServices::callStackView(const char* method, QGenericArgument argument) {
  // The invocation goes by method name and argument type, so callers pass a QVariant, the type
  // that untyped QML function parameters have.
  if (QObject* stack = findStackView())
    QMetaObject::invokeMethod(stack, method, argument);
}

// Builds the JavaScript object { item: url, properties: {...} } that push takes; the properties
// part is left out when the map has no keys.
QJSValue ViewerServices::createStackViewItem(const QUrl& url, const QQmlPropertyMap& properties) {
  QQmlEngine* engine = qmlEngine(&m_item);
  // Without a QML engine for the item no object can be made, and the result is an undefined value.
  if (!engine)
    return QJSValue();
  QJSValue entry = engine->newObject();
  entry.setProperty(QStringLiteral("item"), url.toString());
  if (!properties.keys().isEmpty()) {
    QJSValue values = engine->newObject();
    for (const QString& key : properties.keys())
      values.setProperty(key, engine->toScriptValue(properties.value(key)));
    entry.setProperty(QStringLiteral("properties"), values);
  }
  return entry;
}

void ViewerServices::pushUiOverlay(const QUrl& url, const QQmlPropertyMap& properties) {
  if (!findStackView())
    return;
  callStackView("push", Q_ARG(QVariant, QVariant::fromValue(createStackViewItem(url, properties))));
  // Repeated after each push, since the inner stack is looked up afresh and its hover setting is a
  // plain item flag.
  keepHoverOffStack();
}

void ViewerServices::keepHoverOffStack() {
  // The stack view is a control, and a control takes the hover over all it
  // covers: filling the view, it would keep the pointer's moves from the
  // viewer below, whose position read-out and picking follow them. Its
  // hoverEnabled stays, so that the overlays' own controls, which inherit
  // it, still take the hover over themselves.
  QObject* stack = findStackView();
  if (auto* view = stack ? stack->findChild<QQuickItem*>(QStringLiteral("overlayStack")) : nullptr)
    view->setAcceptHoverEvents(false);
}

// A default QJSValue is undefined; it fills the one argument that callStackView() passes on.
void ViewerServices::popUiOverlay() { callStackView("pop", Q_ARG(QVariant, QVariant::fromValue(QJSValue()))); }

void ViewerServices::setStackViewProperty(const char* name, const QVariant& value) {
  QObject* stack = findStackView();
  // QObject::setProperty() would create a dynamic property under an unknown name, so only a
  // declared one is set.
  if (stack && stack->metaObject()->indexOfProperty(name) >= 0)
    stack->setProperty(name, value);
}

// ---- Fonts ------------------------------------------------------------------

void ViewerServices::registerFonts(KorvaneApplication& application) {
  // The try covers only the registration: when the paths cannot be read, the error is logged and
  // the application font below is still set.
  try {
    const PathConfig& paths = application.getConfigurationAPI()->getPaths();
    for (const boost::filesystem::path& folder : paths.getSearchPaths(PathConfig::ApplicationFontFolder)) {
      const QDir dir(QString::fromStdString(folder.string()));
      const QFileInfoList files =
          dir.entryInfoList({"*.ttf", "*.otf", "*.ttc"}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
      for (const QFileInfo& file : files) {
        // The id is -1 when Qt could not load the file; the loop goes on with the next one.
        const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
        LOG_INFO(10, "registering font with Qt: '" << file.absoluteFilePath().toStdString() << "' as #" << id);
      }
    }
  } catch (const std::exception& e) {
    LOG_ERROR("viewer: fonts not registered: " << e.what());
  }
  // Set after the folders are read, so that a family registered from them can be matched.
  QGuiApplication::setFont(QFont(QStringLiteral("PT Sans")));
}

// ---- Analytics --------------------------------------------------------------

qmlbridge::GoogleAnalytics* ViewerServices::findGoogleAnalytics() const {
  QQuickItem* parent = m_item.parentItem();
  // The cast gives null when an object of that name has another type, and the event is then
  // dropped like one without any object.
  return parent ? qobject_cast<qmlbridge::GoogleAnalytics*>(
                      parent->findChild<QObject*>(QStringLiteral("googleAnalytics")))
                : nullptr;
}

void ViewerServices::postAnalyticsEvent(const QString& category, const QString& action, const QString& label,
                                       int value) {
  if (qmlbridge::GoogleAnalytics* analytics = findGoogleAnalytics())
    analytics->postEvent(category, action, label, value);
}

void ViewerServices::postAnalyticsOsEvent() {
  // The platform's own name and version, e.g. "Debian GNU/Linux 12 (bookworm)".
  QString name = QSysInfo::prettyProductName();
  if (name.isEmpty())
    name = QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion();
  postAnalyticsEvent(QStringLiteral("os"), name, QString(), -1);
}

// ---- Camera and terrain -----------------------------------------------------

void ViewerServices::turnNorth() {
  if (KorvaneApplication* application = m_viewer.heldKorvaneApplication()) {
    application->getNavigationAPI()->turnNorth();
    // The turn moves with the frames; a view at rest draws none until asked.
    m_item.update();
  }
}

void ViewerServices::positionToClipboard() {
  // The shared pointer keeps the engine alive until the text is made, even if the viewer lets go
  // of it meanwhile.
  const std::shared_ptr<KorvaneApplication> application = m_viewer.getKorvaneApplication();
  if (!application)
    return;
  NavigationAPI* navigation = application->getNavigationAPI();
  const GeodCoordT<double> position = navigation->getVirtualUserPosition();
  const float height = float(navigation->getVirtualUserPositionHeight());
  // Heading and pitch arrive in radians and are put into the text in degrees.
  const std::string text = viewertext::positionClipboardText(position.lat, position.lon, height,
                                                             navigation->getHeading() * kDegrees,
                                                             navigation->getPitch() * kDegrees);
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// Measures the distance in viewport pixels between two coordinates as the current camera projects
// them; 0 when either is null.
double ViewerServices::screenDistance(qmlbridge::GeoCoordinate* coord0, qmlbridge::GeoCoordinate* coord1) {
  if (!coord0 || !coord1)
    return 0.0;
  const trDatum& datum = trDatum::defaultDatum();
  // The camera is brought up to date before its matrix and viewport are read, so both points are
  // projected with the same state.
  m_currentCamera.update();
  const Matrix4x4T<double>& m = m_currentCamera.getViewProjectionMatrix();
  int x = 0, y = 0, width = 0, height = 0;
  m_currentCamera.getViewport(x, y, width, height);
  const auto project = [&](const qmlbridge::GeoCoordinate* c) {
    const Vector3<double> p =
        datum.toCartesian(GeodCoordT<double>(c->lat(), c->lon()), c->height());
    // OpenGL order: row r of column-vector maths is m[r], m[4 + r], ...
    const auto row = [&](int r) { return m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r]; };
    // Dividing by w gives -1 to 1 across the view, and half of that plus 0.5 gives 0 to 1. In a
    // viewport 800 wide, 0.5 becomes 0.75 and so pixel 600.
    const double w = row(3);
    return QPointF((row(0) / w * 0.5 + 0.5) * width, (row(1) / w * 0.5 + 0.5) * height);
  };
  // The viewport's origin is left out of both points because it would cancel here, and the
  // direction of y does not matter for a length.
  const QPointF d = project(coord0) - project(coord1);
  return std::hypot(d.x(), d.y());
}

// Changes the given coordinate in place, and only its height.
void ViewerServices::projectOntoHeightfield(qmlbridge::GeoCoordinate* coordinate) {
  const std::shared_ptr<KorvaneApplication> application = m_viewer.getKorvaneApplication();
  if (!coordinate || !coordinate->valid() || !application)
    return;
  float height = 0;
  // Without a sample the coordinate keeps its old height. The lookup uses single precision, but
  // latitude and longitude are written back from the coordinate's own values, so they are not
  // rounded.
  if (application->getGeoProcessingAPI()->getHeightFieldSample(
          GeodCoordT<float>(float(coordinate->lat()), float(coordinate->lon())), height))
    coordinate->setLatLonHeight(coordinate->lat(), coordinate->lon(), height);
}

QUrl ViewerServices::resolveFile(const QString& fileName) const {
  KorvaneApplication* application = m_viewer.heldKorvaneApplication();
  if (!application)
    return QUrl();
  // Only a name of the folder itself: a separator or ".." would reach any
  // file of the machine.
  if (!viewertext::isPlainFileName(fileName)) {
    LOG_WARNING(0, "viewer: resolveFile refuses '" << fileName.toStdString()
                                                     << "': only plain file names of the dataset folder");
    return QUrl();
  }
  try {
    const boost::filesystem::path folder = application->getConfigurationAPI()->getPaths().getPersistentDatasetPath();
    const QFileInfo file(QString::fromStdString((folder / fileName.toStdString()).string()));
    // A missing file or a folder gives an empty address, so a non-empty result named an existing
    // file at the time of the call.
    return file.isFile() ? QUrl::fromLocalFile(file.absoluteFilePath()) : QUrl();
  } catch (const std::exception& e) {
    LOG_ERROR("viewer: resolveFile: " << e.what());
    return QUrl();
  }
}

// ---- Screenshots ------------------------------------------------------------

bool ViewerServices::saveScreenshot(const QUrl& filePath, double x, double y, double width, double height) {
  if (!filePath.isLocalFile()) {
    LOG_WARNING(0, "viewer: no screenshot written to '" << filePath.toString().toStdString()
                                                          << "': only a local file can take one");
    return false;
  }
  QQuickWindow* view = m_item.window();
  if (!view)
    return false;
  // The rectangle asked for is worked out against the item's size; an empty result still lets the
  // grab run, but nothing is written and the call returns false.
  const QRect rect = viewertext::screenshotRect(x, y, width, height, m_item.width(), m_item.height());
  // The overlays must be hidden before the grab, or they would be in the picture; they come back
  // before the slower writing of the file.
  setStackViewProperty("visible", false);
  const QImage grab = view->grabWindow();
  rendersync::waited();
  setStackViewProperty("visible", true);
  const QImage part = rect.isEmpty() ? QImage() : grab.copy(rect);
  const QString file = filePath.toLocalFile();
  // A failed grab is a null image, whose copy is null too, so it ends here as not saved. QImage
  // picks the format from the file name's suffix.
  const bool saved = !part.isNull() && part.save(file);
  if (!saved)
    LOG_WARNING(0, "viewer: could not write the screenshot '" << file.toStdString() << "'");
  return saved;
}

QString ViewerServices::picturesFolder() const {
  // An unset variable arrives as an empty string.
  return viewertext::picturesFolder(QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME"));
}
