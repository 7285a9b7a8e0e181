/*
 * Fills the properties of a dynamic QML item from a start-up's splash parameters and then creates,
 * updates and removes that item. begin() stores the splash service and the pictures, show() reads
 * the component's address from the same service, and hide() ends in a release. Once the service is
 * reset, each lookup yields its fallback.
 */
#include "app/ViewerLoadScreen.h"

#include "bridge/core/DynamicQuickItem.h"
#include "engine/foundation/services/SplashScreenAPI.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

const QString kDefaultSplashComponent = QStringLiteral("qrc:/qml/SplashScreen.qml");
const QString kDefaultLoadScreen = QStringLiteral("qrc:/qml/images/ax3d_background.jpg");
const QString kDefaultSplashImage = QStringLiteral("qrc:/qml/images/splashscreen_generic.jpg");

} // namespace

ViewerLoadScreen::ViewerLoadScreen(QQuickItem& item) : m_item(item), m_screen(new qmlbridge::DynamicQuickItem(&item)) {
  // The component reports the end of its own hiding through hidden(), which removes it; the timer
  // in hide() covers a component that does not.
  m_screen->itemConnect(qmlbridge::DynamicQuickItem::ItemObject, SIGNAL(hidden()), m_screen, SLOT(release()));
}

// Deleting the screen also drops a pending timer of hide(), whose context object it is.
ViewerLoadScreen::~ViewerLoadScreen() { delete m_screen; }

QString ViewerLoadScreen::parameter(const std::string& key, const QString& fallback, bool* usedDefault) const {
  std::string text;
  if (m_splashScreen)
    text = m_splashScreen->getParameter(key);
  // An empty value counts as not set, as does a lookup without a service.
  if (usedDefault)
    *usedDefault = text.empty();
  return text.empty() ? fallback : QString::fromStdString(text);
}

void ViewerLoadScreen::begin(std::shared_ptr<SplashScreenAPI> splash, std::uint32_t regionIndex,
                             const QString& progressText) {
  m_splashScreen = std::move(splash);
  bool usedDefault = false;
  const QString indexed =
      parameter("SPLASHSCREEN/LOADSCREEN_" + std::to_string(regionIndex), kDefaultLoadScreen, &usedDefault);
  // For region 2 the order is LOADSCREEN_2, then LOADSCREEN, then the shipped picture. The flag is
  // needed because `indexed` already holds the shipped picture when the region has none.
  m_screen->setProperty("loadscreenSource",
                        usedDefault ? parameter("SPLASHSCREEN/LOADSCREEN", kDefaultLoadScreen) : indexed);
  m_screen->setProperty("imageSource", parameter("SPLASHSCREEN/SPLASH", kDefaultSplashImage));
  m_screen->setProperty("progress", 0.0f);
  m_screen->setProperty("progressText", progressText);
}

void ViewerLoadScreen::setProgress(float progress) { m_screen->setProperty("progress", progress); }

void ViewerLoadScreen::setProgressText(const QString& text) { m_screen->setProperty("progressText", text); }

void ViewerLoadScreen::show(QQmlEngine* engine) {
  m_screen->release();
  m_screen->instantiate(engine, QUrl(parameter("SPLASHSCREEN/QML_COMPONENT", kDefaultSplashComponent)), &m_item,
                        nullptr, qmlbridge::DynamicQuickItem::AnchorsFillParent);
}

void ViewerLoadScreen::hide() {
  QQuickItem* item = m_screen->item();
  if (!item)
    return;
  QMetaObject::invokeMethod(item, "hide", Qt::QueuedConnection);
  // Should the component never report hidden(), it goes all the same.
  QTimer::singleShot(1000, m_screen, [screen = m_screen, shown = QPointer<QQuickItem>(item)] {
    // A show() within that second may have put a new item in place; comparing with the item that
    // was asked to hide keeps the timer from removing the new one.
    if (shown && screen->item() == shown)
      screen->release();
  });
}

void ViewerLoadScreen::release() { m_screen->release(); }
