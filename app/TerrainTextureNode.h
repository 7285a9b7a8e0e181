#pragma once
// The scene-graph node of the viewer item: a texture node showing the
// framebuffer the engine draws into, or a still image while one is set.
// Before every Qt Quick frame it (re)creates the framebuffer at the node's
// size and lets the viewer draw an engine frame into it.
//
// Threads: lives on the render thread; the override slots are reached from
// the GUI thread by queued calls.

#include "app/ViewerRenderLink.h"

#include <QImage>
#include <QObject>
#include <QSGSimpleTextureNode>

#include <memory>

class QOpenGLFramebufferObject;
class QQuickWindow;
class QSGTexture;
class RenderManager;
class ViewerRender;

class TerrainTextureNode : public QObject, public QSGSimpleTextureNode {
  Q_OBJECT

public:
  TerrainTextureNode(std::shared_ptr<ViewerRenderLink<ViewerRender>> viewer, QQuickWindow* window);
  ~TerrainTextureNode() override;

public slots:
  void setOverrideImage(const QImage& image);
  void clearOverrideImage();

private slots:
  void renderState();

private:
  std::shared_ptr<ViewerRenderLink<ViewerRender>> m_viewer;
  QQuickWindow* m_window;
  QSGTexture* m_fboTexture = nullptr;
  QSGTexture* m_overrideTexture = nullptr;
  QOpenGLFramebufferObject* m_fbo = nullptr;
};

// Keeps the engine's OpenGL state changes from reaching Qt Quick's drawing:
// saves what the engine changes behind Qt Quick's back and restores it,
// through the engine's render manager when one is attached (its cache of
// the state must hear of the changes), directly otherwise.
class QtQuickStateSaver {
public:
  QtQuickStateSaver(RenderManager* manager, bool save);
  ~QtQuickStateSaver();
  QtQuickStateSaver(const QtQuickStateSaver&) = delete;
  QtQuickStateSaver& operator=(const QtQuickStateSaver&) = delete;

  void restore();

private:
  RenderManager* m_manager; // not owned
  bool m_saved = false;
  int m_cullFace = 0;
  int m_cullFaceMode = 0;
  int m_arrayBuffer = 0;
  int m_elementArrayBuffer = 0;
  int m_program = 0;
  int m_viewport[4] = {0, 0, 0, 0};
  // Texture uploads: the engine packs its rows tightly, Qt Quick's glyph
  // cache expects the default alignment.
  int m_unpackAlignment = 4;
  int m_packAlignment = 4;
};
