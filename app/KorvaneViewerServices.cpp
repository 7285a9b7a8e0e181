// The viewer's services to the interface: overlays on the page's stack view,
// analytics events, the camera position on the clipboard, screen distances,
// heights from the terrain, files of the dataset folder, screenshots and the
// renderer's options.

#include "app/KorvaneViewer.h"
#include "app/StoredEvent.h"
#include "app/common/ViewerText.h"
#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/GoogleAnalytics.h"
#include "bridge/shapes/ShapeObject.h"
#include "bridge/shapes/ShapeOverlay.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/util/Log.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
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
#include <QQuickWindow>
#include <QSysInfo>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <exception>

namespace {

// Turns radians into degrees by multiplication: a heading of pi / 2 comes out as 90.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

} // namespace

// Qt can carry an argument through a queued connection only if its type is registered, so this has
// to run before signals with these types cross from one thread to another. Without an entry Qt
// prints a warning and the slot is not called.
void KorvaneViewer::registerMetaTypes() {
  qRegisterMetaType<Camera>("Camera");
  qRegisterMetaType<QVector<quint64>>("QVector<quint64>");
  // Signatures are matched as text, so the registered name carries its class scope.
  qRegisterMetaType<DatasetOperation>("KorvaneViewer::DatasetOperation");
  qRegisterMetaType<StartupOptions::DatasetState>("StartupOptions::DatasetState");
  // The arguments of the dispatchers' signals: QML hands an argument of a
  // type it does not know to no handler.
  qRegisterMetaType<StoredEvent*>();
  qRegisterMetaType<qmlbridge::GeoCoordinate*>();
}

// ---- Overlays ---------------------------------------------------------------

QObject* KorvaneViewer::findStackView() const {
  // There is no parent until the viewer has been placed in a page. The search goes by objectName
  // through all descendants of the parent, so a page without an object called "stackView" gives
  // null, and the overlay methods below then do nothing.
  QQuickItem* parent = parentItem();
  return parent ? parent->findChild<QObject*>(QStringLiteral("stackView")) : nullptr;
}

// The argument is wrapped as QVariant by the callers because a function written in QML takes its
// parameters as QVariant; another type would not match the signature.
void KorvaneViewer::callStackView(const char* method, QGenericArgument argument) {
  if (QObject* stack = findStackView())
    QMetaObject::invokeMethod(stack, method, argument);
}

// Builds the script object { item: url, properties: {...} } that a stack view's push takes to
// create the page itself. Without a QML engine behind the viewer the result is the undefined
// value.
QJSValue KorvaneViewer::createStackViewItem(const QUrl& url, const QQmlPropertyMap& properties) {
  QQmlEngine* engine = qmlEngine(this);
  if (!engine)
    return QJSValue();
  QJSValue entry = engine->newObject();
  entry.setProperty(QStringLiteral("item"), url.toString());
  // The "properties" entry is left out altogether when the map has no keys.
  if (!properties.keys().isEmpty()) {
    QJSValue values = engine->newObject();
    // Each value passes through the engine, so that QML sees a script value and not a wrapped C++
    // one.
    for (const QString& key : properties.keys())
      values.setProperty(key, engine->toScriptValue(properties.value(key)));
    entry.setProperty(QStringLiteral("properties"), values);
  }
  return entry;
}

void KorvaneViewer::pushUiOverlay(const QUrl& url, const QQmlPropertyMap& properties) {
  // Asked here as well as in callStackView, since the script object would otherwise be built
  // before the missing stack is noticed.
  if (!findStackView())
    return;
  callStackView("push", Q_ARG(QVariant, QVariant::fromValue(createStackViewItem(url, properties))));
}

// An undefined value stands for a pop without argument, which takes off just the top item. It is
// still passed, so that the call has the one QVariant parameter.
void KorvaneViewer::popUiOverlay() { callStackView("pop", Q_ARG(QVariant, QVariant::fromValue(QJSValue()))); }

void KorvaneViewer::setStackViewProperty(const char* name, const QVariant& value) {
  QObject* stack = findStackView();
  // QObject::setProperty with an undeclared name would quietly add a dynamic property to the
  // object. The lookup limits the call to properties the stack view really declares.
  if (stack && stack->metaObject()->indexOfProperty(name) >= 0)
    stack->setProperty(name, value);
}

// ---- Shape overlays ---------------------------------------------------------

qmlbridge::ShapeOverlayList* KorvaneViewer::createShapeOverlay(qmlbridge::ShapeDatabaseIndex* index) {
  // The viewer holds one overlay list at a time. The old one is deleted from the event loop and
  // not here, so a handler of that list which led to this call can still return into it.
  if (m_shapeOverlays)
    m_shapeOverlays->deleteLater();
  m_shapeOverlays = new qmlbridge::ShapeOverlayList(this, index, this);
  // Returned to QML, yet the viewer's: the script's collector must not take it.
  QQmlEngine::setObjectOwnership(m_shapeOverlays, QQmlEngine::CppOwnership);
  // The camera comes from the render thread: a queued copy per frame.
  connect(this, &KorvaneViewer::cameraUpdated, m_shapeOverlays, &qmlbridge::ShapeOverlayList::updatePositions);
  // Sent after the member and its connection are set, so a handler that reads the property gets
  // the new list, already following the camera.
  emit shapeOverlaysChanged();
  return m_shapeOverlays;
}

// ---- Fonts ------------------------------------------------------------------

void KorvaneViewer::registerFonts() {
  // The font folders come from the engine's configuration. Without an engine nothing is changed,
  // the default font included.
  if (!m_application)
    return;
  // An exception ends the whole scan, so folders after the failing one are not read, but the
  // default font below is set all the same.
  try {
    const PathConfig& paths = m_application->getConfigurationAPI()->getPaths();
    for (const boost::filesystem::path& folder : paths.getSearchPaths(PathConfig::ApplicationFontFolder)) {
      const QDir dir(QString::fromStdString(folder.string()));
      // Looks at the folder itself and does not descend into subfolders.
      const QFileInfoList files =
          dir.entryInfoList({"*.ttf", "*.otf", "*.ttc"}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
      for (const QFileInfo& file : files) {
        // Qt answers -1 for a file it cannot load. That shows in the log as "#-1" and the loop
        // goes on with the next file.
        const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
        LOG_INFO(10, "registering font with Qt: '" << file.absoluteFilePath().toStdString() << "' as #" << id);
      }
    }
  } catch (const std::exception& e) {
    LOG_ERROR("viewer: fonts not registered: " << e.what());
  }
  // Set after the loop, because a family shipped in these folders is known to Qt only once its
  // file is registered. If the family is missing, Qt substitutes another.
  QGuiApplication::setFont(QFont(QStringLiteral("PT Sans")));
}

// ---- Analytics --------------------------------------------------------------

qmlbridge::GoogleAnalytics* KorvaneViewer::findGoogleAnalytics() const {
  // Found by objectName like the stack view. The cast also gives null when the object of that name
  // has another type, and events are then dropped without a message.
  QQuickItem* parent = parentItem();
  return parent ? qobject_cast<qmlbridge::GoogleAnalytics*>(
                      parent->findChild<QObject*>(QStringLiteral("googleAnalytics")))
                : nullptr;
}

void KorvaneViewer::postAnalyticsEvent(const QString& category, const QString& action, const QString& label,
                                       int value) {
  if (qmlbridge::GoogleAnalytics* analytics = findGoogleAnalytics())
    analytics->postEvent(category, action, label, value);
}

void KorvaneViewer::postAnalyticsOsEvent() {
  // The platform's own name and version, e.g. "Debian GNU/Linux 12 (bookworm)".
  QString name = QSysInfo::prettyProductName();
  // Joins type and version with a blank, for example "debian 12".
  if (name.isEmpty())
    name = QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion();
  postAnalyticsEvent(QStringLiteral("os"), name, QString(), -1);
}

// ---- Camera and terrain -----------------------------------------------------

void KorvaneViewer::turnNorth() {
  if (m_application)
    m_application->getNavigationAPI()->turnNorth();
}

void KorvaneViewer::positionToClipboard() {
  // The shared pointer is held until the method returns, so the raw navigation pointer taken from
  // it stays valid throughout.
  const std::shared_ptr<KorvaneApplication> application = getKorvaneApplication();
  if (!application)
    return;
  NavigationAPI* navigation = application->getNavigationAPI();
  const GeodCoordT<double> position = navigation->getVirtualUserPosition();
  const float height = float(navigation->getVirtualUserPositionHeight());
  // Heading and pitch are held in radians and converted here, while latitude and longitude are
  // passed on as they are.
  const std::string text = viewertext::positionClipboardText(position.lat, position.lon, height,
                                                             navigation->getHeading() * kDegrees,
                                                             navigation->getPitch() * kDegrees);
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// Projects both coordinates with the current camera and returns their distance in viewport pixels.
// A null coordinate gives 0, which a caller cannot tell from two points at the same spot.
double KorvaneViewer::screenDistance(qmlbridge::GeoCoordinate* coord0, qmlbridge::GeoCoordinate* coord1) {
  if (!coord0 || !coord1)
    return 0.0;
  const trDatum& datum = trDatum::defaultDatum();
  // Comes before the matrix is read, so that the projection works with the updated camera.
  m_currentCamera.update();
  const Matrix4x4T<double>& m = m_currentCamera.getViewProjectionMatrix();
  int x = 0, y = 0, width = 0, height = 0;
  // The origin x, y is not needed further down: it would shift both points alike and cancel out in
  // the difference. The same holds for the direction of the y axis.
  m_currentCamera.getViewport(x, y, width, height);
  const auto project = [&](const qmlbridge::GeoCoordinate* c) {
    const Vector3<double> p =
        datum.toCartesian(GeodCoordT<double>(c->lat(), c->lon()), c->height());
    // OpenGL order: row r of column-vector maths is m[r], m[4 + r], ...
    const auto row = [&](int r) { return m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r]; };
    // Dividing by the fourth row's result gives normalised coordinates, where -1 to 1 spans the
    // viewport.
    const double w = row(3);
    // In a viewport 1000 pixels wide, normalised x values of 0 and 0.5 become 500 and 750, so such
    // points on one line are 250 apart.
    return QPointF((row(0) / w * 0.5 + 0.5) * width, (row(1) / w * 0.5 + 0.5) * height);
  };
  const QPointF d = project(coord0) - project(coord1);
  return std::hypot(d.x(), d.y());
}

void KorvaneViewer::projectOntoHeightfield(qmlbridge::GeoCoordinate* coordinate) {
  const std::shared_ptr<KorvaneApplication> application = getKorvaneApplication();
  if (!coordinate || !coordinate->valid() || !application)
    return;
  // The coordinate is written only if the terrain gives a sample; otherwise it keeps its old
  // height. Only the query is narrowed to float: latitude and longitude are set back in full
  // precision.
  float height = 0;
  if (application->getGeoProcessingAPI()->getHeightFieldSample(
          GeodCoordT<float>(float(coordinate->lat()), float(coordinate->lon())), height))
    coordinate->setLatLonHeight(coordinate->lat(), coordinate->lon(), height);
}

// An empty URL is the one answer for no engine, a refused name, a missing file and an error; the
// log tells a refusal and an error apart.
QUrl KorvaneViewer::resolveFile(const QString& fileName) const {
  if (!m_application)
    return QUrl();
  // Only a name of the folder itself: a separator or ".." would reach any
  // file of the machine.
  if (!viewertext::isPlainFileName(fileName)) {
    LOG_WARNING(0, "viewer: resolveFile refuses '" << fileName.toStdString()
                                                     << "': only plain file names of the dataset folder");
    return QUrl();
  }
  try {
    const boost::filesystem::path folder = m_application->getConfigurationAPI()->getPaths().getPersistentDatasetPath();
    const QFileInfo file(QString::fromStdString((folder / fileName.toStdString()).string()));
    // A folder of that name is no file and gives the empty URL too.
    return file.isFile() ? QUrl::fromLocalFile(file.absoluteFilePath()) : QUrl();
  } catch (const std::exception& e) {
    LOG_ERROR("viewer: resolveFile: " << e.what());
    return QUrl();
  }
}

// ---- Screenshots ------------------------------------------------------------

bool KorvaneViewer::saveScreenshot(const QUrl& filePath, double x, double y, double width, double height) {
  if (!filePath.isLocalFile()) {
    LOG_WARNING(0, "viewer: no screenshot written to '" << filePath.toString().toStdString()
                                                          << "': only a local file can take one");
    return false;
  }
  QQuickWindow* view = window();
  if (!view)
    return false;
  // Worked out against the viewer's own size. An empty result means there is nothing to save.
  const QRect rect = viewertext::screenshotRect(x, y, width, height, this->width(), this->height());
  // Hides the overlays for the grab only. grabWindow renders and returns before the next line, and
  // no return may come between the two calls, or the overlays would stay hidden.
  setStackViewProperty("visible", false);
  const QImage grab = view->grabWindow();
  setStackViewProperty("visible", true);
  // QImage::copy takes a null rectangle as the whole image, so an empty one must not reach it.
  const QImage part = rect.isEmpty() ? QImage() : grab.copy(rect);
  const QString file = filePath.toLocalFile();
  // The image format follows from the file's suffix; an unknown suffix makes save fail.
  const bool saved = !part.isNull() && part.save(file);
  if (!saved)
    LOG_WARNING(0, "viewer: could not write the screenshot '" << file.toStdString() << "'");
  return saved;
}

QString KorvaneViewer::picturesFolder() const {
  return viewertext::picturesFolder(QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME"));
}

// ---- Renderer options -------------------------------------------------------

KorvaneViewer::RenderFlags KorvaneViewer::renderFlags() const {
  const std::shared_ptr<KorvaneApplication> application = getKorvaneApplication();
  // Without an engine the flags read as 0.
  return RenderFlags(application ? application->getKorvaneRendererAPI()->getRenderFlags() : 0);
}

void KorvaneViewer::setRenderFlags(RenderFlags flags) {
  const std::shared_ptr<KorvaneApplication> application = getKorvaneApplication();
  if (!application)
    return;
  KorvaneRendererAPI* renderer = application->getKorvaneRendererAPI();
  // Compared with the renderer's own value, as no copy is kept here. Setting the same flags again
  // sends no signal, which keeps a two-way binding from going round in circles.
  if (renderer->getRenderFlags() == KorvaneRendererAPI::RenderFlags(flags))
    return;
  renderer->setRenderFlags(KorvaneRendererAPI::RenderFlags(flags));
  emit renderFlagsChanged();
  // Asks for a new frame, so that the change becomes visible without a camera movement.
  update();
}

// The wish is kept in m_render2D even while there is no engine. The engine is told on every call,
// also when the value is unchanged, so repeating the call hands the kept value to an engine that
// has appeared since.
void KorvaneViewer::setRender2D(bool on) {
  if (on != m_render2D) {
    m_render2D = on;
    emit render2DChanged();
  }
  if (const std::shared_ptr<KorvaneApplication> application = getKorvaneApplication())
    application->getKorvaneRendererAPI()->enable2DMapRendering(m_render2D);
}
