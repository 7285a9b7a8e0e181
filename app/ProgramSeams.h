#pragma once
// Where a test build plugs into the program (app/testhooks, linked only with
// -DKORVANE_TEST_HOOKS=ON). The program as shipped leaves every seam empty
// and so reads no test variable of the environment.
//
// Threads: filled by main before anything else runs; read-only afterwards.

#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class KorvaneApplication;
class KorvaneViewer;

// What a viewer tells whoever watches it; the viewer knows no more of it.
class ViewerObserver {
public:
  virtual ~ViewerObserver() = default;
  // GUI thread: the dataset's engine has started and the viewer is set up.
  virtual void datasetFinished() {}
  // Render thread: the engine is attached to OpenGL (again, after a lost
  // scene graph).
  virtual void attachedToOpenGL() {}
  // Render thread, with the engine's framebuffer still bound: one frame was
  // drawn at `size`; `moreWanted` when the engine asks for another.
  virtual void frameDrawn(KorvaneApplication& engine, QSize size, bool moreWanted, float progress) {
    (void)engine, (void)size, (void)moreWanted, (void)progress;
  }
};

namespace program_seams {

struct Seams {
  // Runs right after the bootstrap configuration is read.
  std::function<void()> configure;
  // The autostart file to read instead of the bundle's; empty: the bundle's.
  std::function<QString()> autostartPath;
  // How many times longer to wait for another copy of the program.
  int waitFactor = 1;
  // Makes the observer of a new viewer (null: none), when its item is set up.
  std::function<std::unique_ptr<ViewerObserver>(KorvaneViewer*)> observeViewer;
};

Seams& seams();

} // namespace program_seams
