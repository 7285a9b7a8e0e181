#pragma once
// The viewer item's load screen while a dataset starts: the splash
// component the start-up's parameters name (else the shipped one) over the
// item, with the pictures they name and the start-up's progress; shown in
// the splash state and hidden after it.
//
// Threads: the GUI thread only (the splash thread's progress arrives
// queued).

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QQmlEngine;
class QQuickItem;
class SplashScreenAPI;

namespace qmlbridge {
class DynamicQuickItem;
}

class ViewerLoadScreen {
public:
  // The screen's item goes over `item`, which outlives this.
  explicit ViewerLoadScreen(QQuickItem& item);
  ~ViewerLoadScreen();
  ViewerLoadScreen(const ViewerLoadScreen&) = delete;
  ViewerLoadScreen& operator=(const ViewerLoadScreen&) = delete;

  // A start-up began: its splash service names the pictures (the region
  // `regionIndex`'s own first) and later the component.
  void begin(std::shared_ptr<SplashScreenAPI> splash, std::uint32_t regionIndex, const QString& progressText);
  // The start-up is over, or its dataset gone: the splash service goes.
  void endStartup() { m_splashScreen.reset(); }
  void setProgress(float progress);
  void setProgressText(const QString& text);

  // Shows the component over the item, made anew in `engine`: one screen
  // only, also when the item enters its window after the start began.
  void show(QQmlEngine* engine);
  // Asks the shown component to hide; it goes when it says it is hidden,
  // or after a second all the same.
  void hide();
  void release();

private:
  // A start-up parameter of the splash service; `usedDefault` tells whether
  // the service had no value for it.
  QString parameter(const std::string& key, const QString& fallback, bool* usedDefault = nullptr) const;

  QQuickItem& m_item;
  qmlbridge::DynamicQuickItem* m_screen;
  std::shared_ptr<SplashScreenAPI> m_splashScreen;
};
