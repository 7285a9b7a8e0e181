#include "app/ViewerRender.h"

#include "app/ProgramSeams.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/services/DisplayInformationAPI.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/navigation/NavigationAPI.h"
#include "engine/render/RenderManager.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/drawing/TrackLineQueue.h"

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <exception>
#include <utility>

ViewerRender::ViewerRender(QObject* navigation, std::function<void(KorvaneRendererAPI&)> deliverInput)
    : m_navigation(navigation), m_deliverInput(std::move(deliverInput)) {
  m_frameTimer.start();
}

ViewerRender::~ViewerRender() { stop(); }

void ViewerRender::stop() {
  m_link->cut();
  listenForRedraws(nullptr);
}

void ViewerRender::synchronize(const std::shared_ptr<KorvaneApplication>& application, Wanted wanted, QSize size) {
  if (m_application != application) {
    if (m_application) {
      listenForRedraws(nullptr);
      m_trackLines.reset();
      LOG_INFO(0, "about to do shutdown of KorvaneApplication object 0x" << m_application.get());
      m_application->shutdownGL();
      m_application->shutdown();
      LOG_INFO(0, "completed shutdown of KorvaneApplication object");
    }
    // When this was the last reference, the engine goes here, on the render
    // thread.
    m_application = application;
    m_glAttached = false;
    m_startupFailed = false;
    m_renderProgress = 0.0f;
    emit datasetRemovedFromRenderer();
  }
  m_wanted = wanted;
  m_size = size;
}

void ViewerRender::renderTerrain() {
  const bool drawable = m_wanted == Wanted::Draw && m_application && m_glAttached;
  if (!drawable) {
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    gl->glClearColor(0.9f, 0.9f, 0.95f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  } else if (m_frameInterval != 0 && m_frameTimer.elapsed() < m_frameInterval) {
    // Too early: the framebuffer keeps its picture, and the frame that is
    // due is asked for once, when it is due, not on every Qt Quick frame.
    if (!m_updateScheduled.exchange(true))
      emit frameWantedIn(int(m_frameInterval - m_frameTimer.elapsed()));
  } else {
    m_frameTimer.restart();
    KorvaneRendererAPI* renderer = m_application->getKorvaneRendererAPI();
    // Attached, the renderer holds its context's manager.
    RenderManager* manager = renderer->getRenderManager();
    manager->beginFrame();
    DisplayInformationAPI* display = m_application->getDisplayInformationAPI();
    unsigned int width = 0, height = 0;
    display->getResolution(width, height);
    if (int(width) != m_size.width() || int(height) != m_size.height())
      display->setResolution(unsigned(m_size.width()), unsigned(m_size.height()));
    NavigationAPI* navigation = m_application->getNavigationAPI();
    if (navigation->updateCamera()) {
      const bool more = renderer->render();
      const float progress = renderer->getProgress();
      m_renderProgress = progress;
      // A moving camera or a picture still loading wants the next frame.
      if (more || progress < 1.0f)
        emit frameWanted();
      emit cameraUpdated(navigation->getCamera());
      if (m_trackLines) {
        const std::size_t newLines = m_trackLines->counters().newLines;
        if (newLines != m_newLines) {
          m_newLines = newLines;
          emit newTrackLinesDrawn();
        }
      }
      emit renderProgressUpdated(progress);
      // The navigation bridge reads the camera of this frame back.
      QMetaObject::invokeMethod(m_navigation, "updateFromApi", Qt::QueuedConnection);
      if (m_deliverInput)
        m_deliverInput(*renderer);
      if (m_observer)
        m_observer->frameDrawn(*m_application, m_size, more, progress);
    }
    manager->endFrame();
  }

  if (m_wanted == Wanted::Attach || m_wanted == Wanted::Draw)
    attachToOpenGL();
  if (m_wanted == Wanted::Detach && m_glAttached) {
    m_application->shutdownGL();
    m_glAttached = false;
    emit technicalEvent(QStringLiteral("OpenGL detach"));
    emit detachedFromOpenGL();
  }
}

RenderManager* ViewerRender::renderManager() const {
  if (!m_glAttached || !m_application)
    return nullptr;
  return m_application->getKorvaneRendererAPI()->getRenderManager();
}

void ViewerRender::attachToOpenGL() {
  if (m_glAttached || !m_application || m_startupFailed)
    return;
  try {
    // The splash thread has ended, so this does not wait; it throws when the
    // start-up failed, and such an engine is never attached.
    m_application->waitForStartupFinished();
  } catch (const std::exception& e) {
    m_startupFailed = true;
    LOG_INFO(0, "viewer: the engine's start-up failed, it is not attached to OpenGL: " << e.what());
    return;
  }
  DisplayInformationAPI* display = m_application->getDisplayInformationAPI();
  display->setDPI(90, 90);
  display->setResolution(unsigned(m_size.width()), unsigned(m_size.height()));
  LOG_INFO(0, "viewer: attaching the engine to OpenGL");
  m_application->startupGL();
  m_glAttached = true;
  listenForRedraws(m_application->getKorvaneRendererAPI());
  if (!m_trackLines) {
    m_trackLines = m_application->getTrackManagerAPI()->lines().frameLines();
    m_newLines = m_trackLines->counters().newLines;
  }
  if (m_observer)
    m_observer->attachedToOpenGL();
  emit technicalEvent(QStringLiteral("OpenGL attach"));
  // A frame that finds Draw re-attaches after a lost scene graph; the GUI
  // side is attached already then.
  if (m_wanted == Wanted::Attach)
    emit attachedToOpenGL();
  emit frameWanted();
}

void ViewerRender::listenForRedraws(KorvaneRendererAPI* renderer) {
  if (renderer == m_redrawSource)
    return;
  if (m_redrawSource)
    m_redrawSource->setRedrawListener({});
  m_redrawSource = renderer;
  // This object outlives the listener: stop() ends it first, and a request
  // still queued then goes with the item it was queued to.
  if (m_redrawSource)
    m_redrawSource->setRedrawListener([this] { emit frameWanted(); });
}

void ViewerRender::releaseResources() {
  if (m_application && m_glAttached) {
    LOG_INFO(0, "viewer: the scene graph lost its OpenGL context; releasing the engine's OpenGL resources");
    m_application->shutdownGL();
  }
  m_glAttached = false;
}
