#pragma once
// An item's sync with Qt Quick's render thread, as ThreadSanitizer sees it.
// The threaded render loop calls updatePaintNode on its render thread while
// the GUI thread waits for it, on a wait condition of Qt's that TSan cannot
// see: the GUI thread's writes before the sync and after it looked
// unordered with the sync's reads. Under TSan the sync acquires what the GUI
// thread released as its events started, and releases what the GUI thread
// acquires as its next event starts (tests/sanitizers/QueuedCallOrder.cpp).
// A grab of the window makes the GUI thread wait for a sync and a frame
// the same way, inside an event: waited() after it. Nothing in other builds.
//
//   QSGNode* Item::updatePaintNode(...) {
//     const rendersync::Scope sync;
//     ...
//   const QImage image = window->grabWindow();
//   rendersync::waited();

#if defined(__SANITIZE_THREAD__)
extern "C" void korvane_render_sync_begin();
extern "C" void korvane_render_sync_end();
extern "C" void korvane_render_sync_waited();
#endif

namespace rendersync {

class Scope {
public:
#if defined(__SANITIZE_THREAD__)
  Scope() { korvane_render_sync_begin(); }
  ~Scope() { korvane_render_sync_end(); }
#else
  // User-provided, so that an unused scope draws no warning.
  Scope() {}
#endif
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// On the GUI thread, after it waited for the render thread.
inline void waited() {
#if defined(__SANITIZE_THREAD__)
  korvane_render_sync_waited();
#endif
}

} // namespace rendersync
