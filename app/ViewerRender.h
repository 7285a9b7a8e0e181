#pragma once
// The render-thread half of the viewer item: it takes the GUI side's engine
// over in the scene-graph synchronisation, draws one engine frame per due
// Qt Quick frame into the node's framebuffer, and attaches the engine to the
// scene graph's OpenGL context and detaches it for a region change. The
// engine is shut down and released here, on the render thread.
//
// It reports through its signals, emitted on the render thread: the item
// passes the first five on as its own (directly, so they stay render-thread
// emissions) and takes the others queued on the GUI thread.
//
// Threads: made, stopped and destroyed on the GUI thread; synchronize() on
// the render thread while the GUI thread is blocked in the scene-graph
// synchronisation; renderTerrain(), renderManager() and releaseResources()
// on the render thread; frameDue() and wantsFrames() on the GUI thread
// (atomics).

#include "app/ViewerRenderLink.h"
#include "engine/render/Camera.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

class KorvaneApplication;
class KorvaneRendererAPI;
class RenderManager;
class TrackLineQueue;
class ViewerObserver;

class ViewerRender : public QObject {
  Q_OBJECT

public:
  // What the GUI side's state asks of the frames.
  enum class Wanted {
    Clear,  // no engine started yet: clear the view
    Attach, // attach the started engine, then announce it
    Draw,   // draw; re-attach silently after a lost scene graph
    Detach, // release the engine's OpenGL resources for a region change
  };

  // `navigation` is the item's navigation bridge object, told to read each
  // drawn frame's camera back; `deliverInput` runs after each drawn frame
  // with the renderer, for the input's terrain coordinates and picking.
  ViewerRender(QObject* navigation, std::function<void(KorvaneRendererAPI&)> deliverInput);
  ~ViewerRender() override;

  // GUI thread, before the first frame.
  void setObserver(ViewerObserver* observer) { m_observer = observer; }

  // The scene-graph node's way here (see ViewerRenderLink.h).
  const std::shared_ptr<ViewerRenderLink<ViewerRender>>& link() const { return m_link; }
  // GUI thread, first thing in the item's destructor: waits for a frame in
  // progress, and no frame reaches this object afterwards.
  void stop();

  // Render thread, GUI thread blocked: takes the GUI side's engine (shutting
  // the previous one down), what its state wants, and the item's size.
  void synchronize(const std::shared_ptr<KorvaneApplication>& application, Wanted wanted, QSize size);
  // Render thread: one engine frame into the bound framebuffer.
  void renderTerrain();
  // Render thread: the render manager of the attached engine's GL context;
  // null while none is attached.
  RenderManager* renderManager() const;
  // Render thread: the scene graph lost its OpenGL context.
  void releaseResources();

  // GUI thread: the delayed frame asked for by frameWantedIn() is due now.
  void frameDue() { m_updateScheduled = false; }
  // GUI thread: whether the last drawn frame left the picture loading with no
  // later frame on its way.
  bool wantsFrames() const { return m_renderProgress < 1.0f && !m_updateScheduled; }

signals:
  void cameraUpdated(const Camera& camera);
  void renderProgressUpdated(float progress);
  void attachedToOpenGL();
  void detachedFromOpenGL();
  void datasetRemovedFromRenderer();
  // Another frame, now or in `delayMs`.
  void frameWanted();
  void frameWantedIn(int delayMs);
  // New track lines reached the screen in the last frame.
  void newTrackLinesDrawn();
  // An analytics event of the category "technical".
  void technicalEvent(const QString& action);

private:
  void attachToOpenGL();
  // Lets the renderer ask for frames: work finished on the engine's own
  // threads (track lines, live-tracking positions, a sky style) asks for a
  // redraw, which the on-demand frame loop would otherwise miss. Null stops
  // the renderer listened to so far. Render thread, or the GUI thread once
  // the link is cut.
  void listenForRedraws(KorvaneRendererAPI* renderer);

  QObject* m_navigation;
  std::function<void(KorvaneRendererAPI&)> m_deliverInput;
  ViewerObserver* m_observer = nullptr;
  std::shared_ptr<ViewerRenderLink<ViewerRender>> m_link = std::make_shared<ViewerRenderLink<ViewerRender>>(this);

  std::shared_ptr<KorvaneApplication> m_application;
  Wanted m_wanted = Wanted::Clear;
  // The item's size, truncated, as of the last synchronisation.
  QSize m_size;
  bool m_glAttached = false;
  // The renderer whose redraw requests come here (listenForRedraws).
  KorvaneRendererAPI* m_redrawSource = nullptr;
  // The track lines the engine's frames take, and how many new lines had
  // reached the screen by the last frame: lines made on the engine's own
  // thread reach it after the frame that switched their track on, and
  // their scale by distance has to follow them there.
  std::shared_ptr<TrackLineQueue> m_trackLines;
  std::size_t m_newLines = 0;
  // The engine's start-up ended with an error: never attached.
  bool m_startupFailed = false;
  QElapsedTimer m_frameTimer;
  int m_frameInterval = 100;
  // A delayed frame request is on its way, so throttled frames add none.
  std::atomic<bool> m_updateScheduled{false};
  // The renderer's progress after the last drawn frame: the GUI thread reads
  // this instead of asking the renderer while it draws.
  std::atomic<float> m_renderProgress{0.0f};
};
