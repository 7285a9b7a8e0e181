#pragma once
// How the viewer's scene-graph node reaches its item from the render thread.
// The item goes on the GUI thread, and that can be while the render thread
// draws a frame: a QQuickView deletes its root item before it stops its
// render loop. The item cuts the link first thing in its destructor, which
// waits for a frame in progress; the node then draws no engine frame again.

#include <mutex>

template <typename Viewer>
class ViewerRenderLink {
public:
  explicit ViewerRenderLink(Viewer* viewer) : m_viewer(viewer) {}

  // Calls draw(viewer) with the viewer held, unless it has gone.
  template <typename Draw>
  void withViewer(Draw&& draw) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_viewer)
      draw(*m_viewer);
  }

  void cut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_viewer = nullptr;
  }

private:
  std::mutex m_mutex;
  Viewer* m_viewer;
};
