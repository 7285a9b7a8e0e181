#include "app/TerrainTextureNode.h"

#include "app/ViewerRender.h"
#include "engine/render/RenderManager.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGTexture>

TerrainTextureNode::TerrainTextureNode(std::shared_ptr<ViewerRenderLink<ViewerRender>> viewer, QQuickWindow* window)
    : m_viewer(std::move(viewer)), m_window(window) {
  connect(window, &QQuickWindow::beforeRendering, this, &TerrainTextureNode::renderState, Qt::DirectConnection);
  // The framebuffer's rows run bottom up.
  setTextureCoordinatesTransform(QSGSimpleTextureNode::MirrorVertically);
  setOwnsTexture(false);
}

TerrainTextureNode::~TerrainTextureNode() {
  delete m_fboTexture;
  delete m_overrideTexture;
  delete m_fbo;
}

void TerrainTextureNode::setOverrideImage(const QImage& image) {
  if (image.isNull())
    return;
  QSGTexture* texture = m_window->createTextureFromImage(image.mirrored(false, true));
  delete m_overrideTexture;
  m_overrideTexture = texture;
  m_window->update();
}

void TerrainTextureNode::clearOverrideImage() {
  if (!m_overrideTexture)
    return;
  // The scene graph may still hold it for the frame in flight.
  m_overrideTexture->deleteLater();
  m_overrideTexture = nullptr;
  // Before the first frame there is no framebuffer yet; that frame sets it.
  if (m_fboTexture)
    setTexture(m_fboTexture);
  m_window->update();
}

void TerrainTextureNode::renderState() {
  const QSize size(qRound(rect().width()), qRound(rect().height()));
  if (size.isEmpty())
    return;
  const bool fresh = !m_fbo || m_fbo->size() != size;
  if (fresh) {
    // The new framebuffer and its texture replace the old ones before these
    // go: the node never holds a deleted texture, nor a null one, which a
    // texture node does not survive.
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setMipmap(false);
    format.setTextureTarget(GL_TEXTURE_2D);
    format.setSamples(0);
    format.setInternalTextureFormat(GL_RGBA);
    auto* fbo = new QOpenGLFramebufferObject(size, format);
    const GLuint id = fbo->texture();
    QSGTexture* texture = m_window->createTextureFromNativeObject(QQuickWindow::NativeObjectTexture, &id, 0, size);
    texture->setFiltering(QSGTexture::Linear);
    texture->setMipmapFiltering(QSGTexture::Linear);
    texture->setHorizontalWrapMode(QSGTexture::ClampToEdge);
    texture->setVerticalWrapMode(QSGTexture::ClampToEdge);
    texture->bind();
    setTexture(m_overrideTexture ? m_overrideTexture : texture);
    delete m_fboTexture;
    delete m_fbo;
    m_fboTexture = texture;
    m_fbo = fbo;
  }
  setTexture(m_overrideTexture ? m_overrideTexture : m_fboTexture);

  m_viewer->withViewer([&](ViewerRender& viewer) {
    RenderManager* manager = viewer.renderManager();
    QtQuickStateSaver saver(manager, true);
    // The engine expects OpenGL's defaults where it sets nothing itself
    // (depth writes on, no scissor, no blending); Qt Quick leaves its own.
    m_window->resetOpenGLState();
    m_fbo->bind();
    if (fresh) {
      // Shown as it is should the engine's next frame not be due yet.
      QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
      gl->glClearColor(0.9f, 0.9f, 0.95f, 1.0f);
      gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    if (manager)
      manager->setViewport(0, 0, size.width(), size.height(), true);
    viewer.renderTerrain();
    QOpenGLFramebufferObject::bindDefault();
  });
  // Whatever else the engine changed (blending, depth, textures, the active
  // unit), Qt Quick finds its own defaults again.
  m_window->resetOpenGLState();
}

QtQuickStateSaver::QtQuickStateSaver(RenderManager* manager, bool save) : m_manager(manager) {
  if (!save)
    return;
  QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
  GLint value = 0;
  m_cullFace = gl->glIsEnabled(GL_CULL_FACE) ? 1 : 0;
  gl->glGetIntegerv(GL_CULL_FACE_MODE, &value);
  m_cullFaceMode = value;
  gl->glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
  m_arrayBuffer = value;
  gl->glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
  m_elementArrayBuffer = value;
  gl->glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  m_program = value;
  gl->glGetIntegerv(GL_VIEWPORT, m_viewport);
  gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
  m_unpackAlignment = value;
  gl->glGetIntegerv(GL_PACK_ALIGNMENT, &value);
  m_packAlignment = value;
  m_saved = true;
  if (m_manager)
    m_manager->invalidateState();
}

QtQuickStateSaver::~QtQuickStateSaver() {
  if (m_saved)
    restore();
}

void QtQuickStateSaver::restore() {
  QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
  if (m_manager) {
    if (m_cullFace)
      m_manager->enableState(GL_CULL_FACE, true);
    else
      m_manager->disableState(GL_CULL_FACE, true);
  } else if (m_cullFace) {
    gl->glEnable(GL_CULL_FACE);
  } else {
    gl->glDisable(GL_CULL_FACE);
  }
  gl->glCullFace(GLenum(m_cullFaceMode));
  gl->glBindBuffer(GL_ARRAY_BUFFER, GLuint(m_arrayBuffer));
  gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(m_elementArrayBuffer));
  if (m_manager)
    m_manager->setViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
  else
    gl->glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
  gl->glUseProgram(GLuint(m_program));
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpackAlignment);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, m_packAlignment);
  m_saved = false;
}
