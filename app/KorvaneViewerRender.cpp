// The render-thread half of the viewer: hand-over of the engine in the
// scene-graph synchronisation, the engine frame, and the OpenGL attach and
// detach.

#include "app/KorvaneViewer.h"
#include "app/TerrainTextureNode.h"
#include "app/ProgramSeams.h"
#include "bridge/geo/Navigation.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/tracks/TrackLineQueue.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QTimer>

#include <exception>

QSGNode* KorvaneViewer::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
  if (m_renderApplication != m_application) {
    if (m_renderApplication) {
      listenForRedraws(nullptr);
      m_renderTrackLines.reset();
      LOG_INFO(0, "about to do shutdown of KorvaneApplication object 0x" << m_renderApplication.get());
      m_renderApplication->shutdownGL();
      m_renderApplication->shutdown();
      LOG_INFO(0, "completed shutdown of KorvaneApplication object");
    }
    // When this was the last reference, the engine goes here, on the render
    // thread.
    m_renderApplication = m_application;
    m_glAttached = false;
    m_renderStartupFailed = false;
    m_renderProgress = 0.0f;
    emit datasetRemovedFromRenderer();
  }
  auto* node = static_cast<TerrainTextureNode*>(oldNode);
  if (!node) {
    node = new TerrainTextureNode(m_renderLink, window());
    connect(this, &KorvaneViewer::overrideImageCleared, node, &TerrainTextureNode::clearOverrideImage);
    connect(this, &KorvaneViewer::overrideImageSet, node, &TerrainTextureNode::setOverrideImage);
  }
  m_renderState = m_state;
  m_renderSize = QSize(int(width()), int(height()));
  node->setRect(boundingRect());
  node->markDirty(QSGNode::DirtyMaterial);
  return node;
}

void KorvaneViewer::scheduleUpdate(int delayMs) {
  m_updateScheduled = false;
  if (delayMs <= 0)
    update();
  else
    QTimer::singleShot(delayMs, this, [this] { update(); });
}

void KorvaneViewer::renderTerrain() {
  const bool drawable = m_renderState == Finished && m_renderApplication && m_glAttached;
  if (!drawable) {
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    gl->glClearColor(0.9f, 0.9f, 0.95f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  } else if (m_frameInterval != 0 && m_frameTimer.elapsed() < m_frameInterval) {
    // Too early: the framebuffer keeps its picture, and the frame that is
    // due is asked for once, when it is due, not on every Qt Quick frame.
    if (!m_updateScheduled.exchange(true))
      QMetaObject::invokeMethod(this, "scheduleUpdate", Qt::QueuedConnection,
                                Q_ARG(int, int(m_frameInterval - m_frameTimer.elapsed())));
  } else {
    m_frameTimer.restart();
    KorvaneRendererAPI* renderer = m_renderApplication->getKorvaneRendererAPI();
    // Attached, the renderer holds its context's manager.
    RenderManager* manager = renderer->getRenderManager();
    manager->beginFrame();
    DisplayInformationAPI* display = m_renderApplication->getDisplayInformationAPI();
    unsigned int width = 0, height = 0;
    display->getResolution(width, height);
    if (int(width) != m_renderSize.width() || int(height) != m_renderSize.height())
      display->setResolution(unsigned(m_renderSize.width()), unsigned(m_renderSize.height()));
    NavigationAPI* navigation = m_renderApplication->getNavigationAPI();
    if (navigation->updateCamera()) {
      const bool more = renderer->render();
      const float progress = renderer->getProgress();
      m_renderProgress = progress;
      // A moving camera or a picture still loading wants the next frame.
      if (more || progress < 1.0f)
        QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
      emit cameraUpdated(navigation->getCamera());
      if (m_renderTrackLines) {
        const std::size_t newLines = m_renderTrackLines->counters().newLines;
        if (newLines != m_renderNewLines) {
          m_renderNewLines = newLines;
          QMetaObject::invokeMethod(this, &KorvaneViewer::rescaleShapesAfterNextFrame, Qt::QueuedConnection);
        }
      }
      emit renderProgressUpdated(progress);
      // The navigation bridge reads the camera of this frame back.
      QMetaObject::invokeMethod(m_navigation, "updateFromApi", Qt::QueuedConnection);
      deliverInput();
      if (m_observer)
        m_observer->frameDrawn(*m_renderApplication, m_renderSize, more, progress);
    }
    manager->endFrame();
  }

  if (m_renderState == RequiresOpenGLAttach || m_renderState == Finished)
    attachToOpenGL();
  if (m_renderState == RequiresOpenGLDetach && m_glAttached) {
    m_renderApplication->shutdownGL();
    m_glAttached = false;
    postAnalyticsFromRenderThread(QStringLiteral("OpenGL detach"));
    emit detachedFromOpenGL();
  }
}

RenderManager* KorvaneViewer::renderManager() const {
  if (!m_glAttached || !m_renderApplication)
    return nullptr;
  return m_renderApplication->getKorvaneRendererAPI()->getRenderManager();
}

void KorvaneViewer::attachToOpenGL() {
  if (m_glAttached || !m_renderApplication || m_renderStartupFailed)
    return;
  try {
    // The splash thread has ended, so this does not wait; it throws when the
    // start-up failed, and such an engine is never attached.
    m_renderApplication->waitForStartupFinished();
  } catch (const std::exception& e) {
    m_renderStartupFailed = true;
    LOG_INFO(0, "viewer: the engine's start-up failed, it is not attached to OpenGL: " << e.what());
    return;
  }
  DisplayInformationAPI* display = m_renderApplication->getDisplayInformationAPI();
  display->setDPI(90, 90);
  display->setResolution(unsigned(m_renderSize.width()), unsigned(m_renderSize.height()));
  LOG_INFO(0, "viewer: attaching the engine to OpenGL");
  m_renderApplication->startupGL();
  m_glAttached = true;
  listenForRedraws(m_renderApplication->getKorvaneRendererAPI());
  if (!m_renderTrackLines) {
    m_renderTrackLines = m_renderApplication->getTrackManagerAPI()->frameLines();
    m_renderNewLines = m_renderTrackLines->counters().newLines;
  }
  if (m_observer)
    m_observer->attachedToOpenGL();
  postAnalyticsFromRenderThread(QStringLiteral("OpenGL attach"));
  // A frame that finds Finished re-attaches after a lost scene graph; the GUI
  // side is attached already then.
  if (m_renderState == RequiresOpenGLAttach)
    emit attachedToOpenGL();
  QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

void KorvaneViewer::listenForRedraws(KorvaneRendererAPI* renderer) {
  if (renderer == m_redrawSource)
    return;
  if (m_redrawSource)
    m_redrawSource->setRedrawListener({});
  m_redrawSource = renderer;
  // The item outlives the listener: its destructor stops it first, and a
  // request still queued then goes with the item.
  if (m_redrawSource)
    m_redrawSource->setRedrawListener([this] { QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection); });
}

void KorvaneViewer::postAnalyticsFromRenderThread(const QString& action) {
  // The analytics object lives on the GUI thread.
  QMetaObject::invokeMethod(
      this, [this, action] { postAnalyticsEvent(QStringLiteral("technical"), action, QString(), -1); },
      Qt::QueuedConnection);
}

void KorvaneViewer::releaseRenderResources() {
  if (m_renderApplication && m_glAttached) {
    LOG_INFO(0, "viewer: the scene graph lost its OpenGL context; releasing the engine's OpenGL resources");
    m_renderApplication->shutdownGL();
  }
  m_glAttached = false;
}
