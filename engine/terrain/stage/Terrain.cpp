/*
 * Owns a terrain dataset and everything built on it, and turns them into drawn frames and depth
 * queries. Each frame, onUpdate opens a request frame and lets the level-of-detail visitor shape
 * the tree and request data; onRender then syncs the dataset and draws that same tree with the
 * drawing visitor. Tree nodes point into the shared resource, and the resource is created from
 * dataset and surface, so teardown runs from the tree outwards. Tree, resource and surface are
 * built on demand, which lets many setters simply drop them. Depth queries redraw the last
 * rendered frame, so they need one first.
 */
#include "engine/terrain/stage/Terrain.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/bbox/BBFactory.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/georef/RasterGeoReference.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/pipeline/PipelineContext.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/terrain/stage/ActiveQuadtreeVisitor.h"
#include "engine/terrain/stage/LODVisitor.h"
#include "engine/terrain/stage/TerrainQuadtreeNode.h"
#include "engine/terrain/stage/TerrainQuadtreeResource.h"
#include "engine/terrain/stage/TerrainSurface.h"
#include "engine/render/GLCallbacks.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using korvaneGL::gl;

const char* const Terrain::SurfaceName = "tmap";
const char* const Terrain::DepthShaderName = "RGB565PackedDepth";

// The reader takes the 5-6-5 pixel as one 16-bit fraction of the far
// distance, so the linear distance is split over all three channels; the
// clear colour white reads as 65535, "no terrain".
const std::string Terrain::s_DepthShaderSource =
    "MEDIUMP_FLOAT\n"
    "varying float camDistance;\n"
    "vec3 packDepth565(float depth)\n"
    "{\n"
    "  float v = floor(clamp(depth, 0.0, 1.0) * 65534.0 + 0.5);\n"
    "  float r = floor(v / 2048.0);\n"
    "  float g = floor((v - r * 2048.0) / 32.0);\n"
    "  float b = v - r * 2048.0 - g * 32.0;\n"
    "  return vec3(r / 31.0, g / 63.0, b / 31.0);\n"
    "}\n"
    "void main(void)\n"
    "{\n"
    "  gl_FragColor = vec4(packDepth565(camDistance), 1.0);\n"
    "}\n";

Terrain::Terrain() = default;

// Pending requests are settled while the tree still exists. The visitors go before the dataset
// they were given, and the nodes before the resource they were built with. The deletion queue runs
// a second time for whatever the teardown added to it; that happens after the dataset is gone, so
// the pipeline context has to outlive the dataset.
Terrain::~Terrain() {
  runQueuedGLDeletions();
  if (m_dataset)
    settleDataset(SynchronousSyncLimit);
  m_lodVisitor.reset();
  m_drawingVisitor.reset();
  m_root.reset();
  m_dataset.reset();
  runQueuedGLDeletions();
  m_currentSurface = nullptr;
  m_surfaces.clear();
  m_resource.reset();
}

// Completes one request cycle outside the normal frame: sync for at most the budget in seconds,
// finish, then open an empty request frame. Callers use it before they destroy the tree or the
// dataset; a budget of 0 asks for no waiting time.
void Terrain::settleDataset(float budget) {
  m_dataset->syncChannels(budget);
  m_dataset->finishSync();
  m_dataset->beginNextRequestFrame();
}

void Terrain::deleteTree() { m_root.reset(); }

void Terrain::runQueuedGLDeletions() {
  if (m_pipeline)
    m_pipeline->glCallbacks().executeAll();
}

// Surfaces and the current surface pointer survive this, so a following dataset is drawn with the
// same surface. Clearing m_initialised makes onUpdate return early until setDataset succeeds
// again.
void Terrain::dropDataset() {
  m_root.reset();
  m_resource.reset();
  m_lodVisitor.reset();
  m_drawingVisitor.reset();
  m_dataset.reset();
  m_initialised = false;
}

// ---------------------------------------------------------------- set-up

bool Terrain::setDataset(TerrainDatasetInterface* dataset) {
  // Null is refused before anything is touched, so the present dataset stays in use.
  if (!dataset)
    return false;
  if (m_dataset) {
    settleDataset(0);
    dropDataset();
  }
  // Ownership passes here, before init can fail. After a false return for a dataset without
  // geometry, the object is already destroyed and the caller must not use it.
  m_dataset.reset(dataset);
  PipelineContext* pipeline = &dataset->pipelineContext();
  if (pipeline != m_pipeline) {
    // What the dropped dataset left in its context runs before we let go of it.
    runQueuedGLDeletions();
    m_pipeline = pipeline;
  }
  return init();
}

bool Terrain::init() {
  if (!m_dataset->hasChannel("geometry")) {
    LOG_ERROR("Dataset had no geometry channel!");
    m_dataset.reset();
    return false;
  }
  // The visitors live as long as the dataset, not the frame: the reports read their results
  // between frames.
  m_lodVisitor = std::make_unique<LODVisitor>();
  m_lodVisitor->setDataset(m_dataset.get());
  m_drawingVisitor = std::make_unique<ActiveQuadtreeVisitor>();
  m_initialised = true;
  return true;
}

template <typename SurfaceT> SurfaceT* Terrain::registerTerrainSurface(const std::string& name) {
  // A name already taken gives null and leaves the registered surface alone. On success the map
  // owns the surface and the caller only borrows the pointer.
  if (m_surfaces.count(name))
    return nullptr;
  auto surface = std::make_unique<SurfaceT>("texturemap");
  SurfaceT* result = surface.get();
  m_surfaces[name] = std::move(surface);
  return result;
}

TerrainSurface* Terrain::surface(const std::string& name) const {
  const auto found = m_surfaces.find(name);
  return found == m_surfaces.end() ? nullptr : found->second.get();
}

bool Terrain::initializeSurfaces() {
  if (m_currentSurface)
    return true;
  if (!m_dataset)
    return false;
  // The current surface stays null in this case, so the check is made again on later calls and
  // picks up a texture channel selected in the meantime.
  if (!m_dataset->hasChannel(m_textureChannel))
    return true; // drawn without a surface
  auto* single = registerTerrainSurface<SingleTexturedTerrainSurface>(SurfaceName);
  bool ok = single != nullptr;
  if (ok) {
    // The channel name has to be in place before activation, because the resource is created or
    // updated from the surface as it is at that moment.
    single->setTextureChannelName(m_textureChannel);
    ok = activate_shader(surface(SurfaceName));
  }
  if (!ok) {
    // Without a working surface nothing can be drawn, so the dataset goes too, and later updates
    // stop at m_initialised instead of retrying every frame.
    dropDataset();
    return false;
  }
  return true;
}

// Makes the surface current and brings the resource's shader in line with it. Null is allowed: it
// takes the current surface away, or does nothing if there was none.
bool Terrain::activate_shader(TerrainSurface* surface) {
  if (!surface && !m_currentSurface)
    return true;
  // Must be worked out before the assignment below, after which the surface would be compared with
  // itself. When the current surface is passed in again with another channel, as
  // selectTextureChannel does, hasChanged is what reveals the difference.
  const bool unchanged = surface && m_currentSurface && !surface->hasChanged() &&
                         surface->usesSameTextureChannels(*m_currentSurface);
  if (surface && m_currentSurface)
    surface->Validate();
  m_currentSurface = surface;
  if (!m_resource) {
    m_resource.reset(TerrainQuadtreeResource::create(m_dataset.get(), surface, "geometry"));
    if (!m_resource)
      return false;
    m_resource->enable2DMapMode(m_2DMapRendering);
  } else if (!unchanged) {
    m_resource->updateShader(surface);
  }
  return true;
}

bool Terrain::selectTextureChannel(const std::string& name) {
  // False also means "nothing to do" here, not only failure.
  if (name == m_textureChannel)
    return false;
  // Stored even if no surface can be made yet, so a channel chosen before the dataset arrives is
  // used when the surfaces are set up.
  m_textureChannel = name;
  if (!surface(SurfaceName))
    initializeSurfaces();
  auto* single = dynamic_cast<SingleTexturedTerrainSurface*>(surface(SurfaceName));
  if (!single)
    return false;
  single->setTextureChannelName(name);
  return activate_shader(single);
}

void Terrain::enable2DMapRendering(bool on) {
  // The mode is handed to the resource only when that is created, so a switch discards the
  // resource, and first the nodes that point to it. The next onUpdate rebuilds both. Without a
  // dataset, just the flag is kept.
  if (on != m_2DMapRendering && m_dataset) {
    settleDataset(0);
    deleteTree();
    m_resource.reset();
  }
  m_2DMapRendering = on;
}

// Only the tree goes; resource, surface and dataset stay, and the next onUpdate starts again from
// a new root.
void Terrain::releaseCachedQuadtreeNodes() {
  if (m_dataset)
    settleDataset(0);
  deleteTree();
}

// Needs the GL context to be current still, as it deletes GL objects directly. Dataset and
// visitors are kept, so after a new context is set up the next onUpdate recreates surface,
// resource and tree.
void Terrain::deinitializeGLContext() {
  if (m_dataset)
    settleDataset(0);
  // Nodes give up their GL objects while the tree is whole; the queue run at the end carries out
  // deletions that were deferred.
  if (m_root)
    m_root->recursiveReleaseGLResources();
  m_currentSurface = nullptr;
  m_surfaces.clear();
  m_root.reset();
  m_resource.reset();
  auto& f = gl();
  if (m_colourRenderbuffer || m_depthRenderbuffer) {
    // Either name may still be 0 after a partial set-up; GL ignores zeros in this call.
    const GLuint names[2] = {m_colourRenderbuffer, m_depthRenderbuffer};
    f.DeleteRenderbuffers(2, names);
    m_colourRenderbuffer = m_depthRenderbuffer = 0;
  }
  if (m_framebuffer) {
    GLint bound = 0;
    f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Unbound before deletion. If ours was the bound one, the default framebuffer stays bound,
    // since the old name is no longer valid.
    f.BindFramebuffer(GL_FRAMEBUFFER, 0);
    f.DeleteFramebuffers(1, &m_framebuffer);
    // Someone else's framebuffer (the view's) stays bound.
    if (bound != 0 && static_cast<GLuint>(bound) != m_framebuffer)
      f.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    m_framebuffer = 0;
  }
  // Last, so that it also covers what releasing the nodes, surfaces and resource above has queued.
  runQueuedGLDeletions();
}

// ---------------------------------------------------------------- frame

void Terrain::onUpdate(const Camera& camera, const RenderingOptions& options) {
#ifndef NDEBUG
  gl().GetError();
#endif
  m_options = options;
  if (!m_initialised)
    return;
  // The surface decides which texture channels the nodes request, so it is
  // set up before the first traversal rather than at the first render.
  if (!m_currentSurface && !initializeSurfaces())
    return;
  if (!m_resource) {
    m_resource.reset(
        TerrainQuadtreeResource::create(m_dataset.get(), m_currentSurface, "geometry"));
    if (!m_resource)
      return;
    m_resource->enable2DMapMode(m_2DMapRendering);
  }
  // Opened before the walk, so that the requests the nodes make during it belong to the new frame.
  m_dataset->beginNextRequestFrame();
  if (!m_root)
    m_root = std::make_unique<TerrainQuadtreeNode>(0, 0, 0, m_resource.get());

  LODVisitor& lod = *m_lodVisitor;
  lod.setCamera(camera);
  // The function must be removed when there are no planes: shouldDiscard finds no plane to fail
  // against and would drop every node that has a box. The lambda's pointer to this stays valid
  // because the terrain owns the visitor.
  if (m_discardPlanes.empty())
    lod.resetDiscardFunction();
  else
    lod.setDiscardFunction([this](TerrainQuadtreeNode* node) { return shouldDiscard(node); });
  lod.setPixelError(options.m_pixelError);
  lod.setMinimumResolution(options.m_minNodeError);
  lod.setStereo(options.hasFlag(RenderingOptions::FlagStereoRendering));
  lod.setEyeSeparation(options.m_eyeSeparation);
  lod.setFocalLength(options.m_focalLength);
  lod.setOptions(options);
  lod.descendQuadtree(m_root.get());
  // Kept as the target that onReportProgress sets against the nodes actually drawn.
  m_requestedLeaves = lod.requestedLeaves();
}

// The render manager must be set; both callers check that first. With no region only the distance
// is written, as 0, and the plane uniforms keep their old values. Otherwise the planes go to
// discardPlanes[0] to discardPlanes[3], in the order setDiscardRegion built them.
void Terrain::setDiscardUniforms() const {
  RenderManager* manager = m_renderManager;
  if (m_discardPlanes.empty()) {
    manager->setUniform("discardDistance", 0.0f);
    return;
  }
  manager->setUniform("discardDistance", m_discardDistance);
  for (std::size_t i = 0; i < m_discardPlanes.size(); ++i)
    manager->setUniform("discardPlanes[" + std::to_string(i) + "]", m_discardPlanes[i]);
}

void Terrain::onRender(const Camera& camera, unsigned int pass) {
  if (!m_currentSurface && !initializeSurfaces())
    return;
  // Terrain is drawn in the first pass only; the surface set-up above may still happen in a later
  // one.
  if (pass != 0)
    return;
  auto& f = gl();
  f.DepthFunc(GL_LESS);
  // The flat map leaves no depth behind, so what is drawn later is not hidden by it. Writing is
  // switched on again at the end of the method.
  if (m_2DMapRendering)
    f.DepthMask(GL_FALSE);

  if (m_initialised && m_renderManager) {
    RenderManager* manager = m_renderManager;
    manager->setUniform("brightnessCorrection", m_brightnessCorrection ? 1 : 0);
    manager->setUniform("steepIndicator",
                        m_options.hasFlag(RenderingOptions::FlagSteepIndicator) ? 1 : 0);

    if (m_options.hasFlag(RenderingOptions::FlagProgressiveRendering)) {
      // The wait is bounded by the timeout in each frame and a shortfall is not logged, since
      // coarser nodes stand in for missing ones. The stall mark is cleared so that a return to
      // synchronous drawing starts with the full wait.
      m_lastSyncComplete = m_dataset->syncChannels(m_options.m_progressiveTimeout);
      m_syncStalled = false;
    } else {
      // Synchronous: wait for the frame's cells, but never without end.
      const float budget = m_syncStalled ? m_options.m_progressiveTimeout : SynchronousSyncLimit;
      m_lastSyncComplete = m_dataset->syncChannels(budget);
      if (!m_lastSyncComplete && !m_syncStalled)
        LOG_WARNING(1, "Terrain cells not delivered within " << budget
                                                            << " s; drawing what has arrived.");
      // Only the first frame of a stall pays the long wait and logs the warning. Following frames
      // wait just the progressive timeout, until one sync completes and restores the full limit.
      m_syncStalled = !m_lastSyncComplete;
    }
    // Closes the sync before the tree is drawn, whether or not all cells came in.
    m_dataset->finishSync();

    m_drawingVisitor->setRenderManager(manager);
    m_drawingVisitor->setOptions(m_options);
    m_drawingVisitor->setCamera(camera);
    m_drawingVisitor->setSurface(m_currentSurface);
    setDiscardUniforms();
    m_drawingVisitor->visitQuadtree(m_root.get());

    // rerenderDepthBuffer draws with this camera, so a depth query matches the picture on screen
    // even if the view has moved since. The frame count tells it that such a picture exists.
    m_lastCamera = camera;
    ++m_renderedFrames;
    m_drawnProgress = m_drawingVisitor->progress();
  }
  if (m_2DMapRendering)
    f.DepthMask(GL_TRUE);
}

// ---------------------------------------------------------------- reports

bool Terrain::getNearFarPlaneDistances(float& nearDistance, float& farDistance) const {
  // Distances come from the last level-of-detail walk. On false both outputs are left untouched.
  if (!m_lodVisitor)
    return false;
  nearDistance = m_lodVisitor->nearestViewDistance();
  farDistance = m_lodVisitor->farthestViewDistance();
  return true;
}

bool Terrain::onReportProgress(std::pair<float, float>& progress) const {
  // Adds to the pair instead of setting it, so several contributors can share one total: 30 nodes
  // drawn of 40 requested raise it by (30, 40).
  progress.first += m_drawnProgress;
  progress.second += m_requestedLeaves;
  return true;
}

// Asks for another frame if the building walk or the drawing walk fell short.
bool Terrain::renderingNeedsRefinement() const {
  if (m_lodVisitor && !m_lodVisitor->isComplete())
    return true;
  if (m_drawingVisitor && !m_drawingVisitor->isComplete())
    return true;
  // Synchronously drawn frames are complete only when their cells arrived.
  return !m_options.hasFlag(RenderingOptions::FlagProgressiveRendering) && !m_lastSyncComplete;
}

// ---------------------------------------------------------------- discard region

namespace {

Vector3<float> unit(const Vector3<float>& v) { return v.normalized(); }

} // namespace

void Terrain::setDiscardRegion(float distance, const TerrainDatasetInterface* region) {
  // A region without a box factory leaves the previous region in force.
  if (!region || !region->getBBFactory())
    return;
  Vector3<float> corners[8];
  region->getBBFactory()->create_bounding_box_and_transform(0, 0, 0, 0, corners, nullptr);
  // Visits four of the box corners as a closed ring, so that each consecutive pair is one side of
  // the region and all sides run the same way round.
  static const int loop[5] = {0, 2, 3, 1, 0};
  m_discardPlanes.clear();
  for (int i = 0; i < 4; ++i) {
    const Vector3<float>& a = corners[loop[i]];
    const Vector3<float>& b = corners[loop[i + 1]];
    // The plane holds the origin and the side from a to b. Its normal has the direction of a x b:
    // for a = (1,0,0) and b = (0,1,0), b - a is (-1,1,0) and the result is (0,0,1). Being of unit
    // length, its dot product with a point is a true distance, which shouldDiscard compares with
    // m_discardDistance.
    m_discardPlanes.push_back(unit(unit(b).cross(unit(b - a))));
  }
  m_discardDistance = distance;
}

void Terrain::resetDiscardRegion() {
  // The next onUpdate takes the discard function off the visitor, and the next draw writes
  // distance 0.
  m_discardDistance = 0;
  m_discardPlanes.clear();
}

// Drops a node only if all eight corners lie at least m_discardDistance on the positive side of
// every plane. With a distance of 100, a single corner at 80 from one plane keeps the node, so
// nodes straddling the border stay. A node without a box is kept, as nothing can be said about it.
bool Terrain::shouldDiscard(TerrainQuadtreeNode* node) const {
  if (!node->hasBV())
    return false;
  const BVHex& box = node->getBV();
  for (int c = 0; c < 8; ++c)
    for (const Vector3<float>& plane : m_discardPlanes)
      if (m_discardDistance > plane.dot(box[c]))
        return false;
  return true;
}

// ---------------------------------------------------------------- queries

Vector2<float> Terrain::getHighestTerrainResolution(const GeodCoordT<float>& coord,
                                                    const std::string& channel) {
  // FLT_MAX in both parts stands for "no resolution known", which is the coarsest possible answer.
  const Vector2<float> none(FLT_MAX, FLT_MAX);
  if (!m_dataset)
    return none;
  const GeoRefFactory* factory = m_dataset->getGeoRefFactory();
  const RasterGeoReference* raster = m_dataset->getRasterGeoReference();
  if (!factory || !raster)
    return none;
  Vector2<float> projected;
  if (!factory->getCoordinateTransform().transformGeodeticToProjected(coord, projected)) {
    LOG_ERROR("Failed to transform from geodetic to dataset projection.");
    return none;
  }
  const Vector2<float> range = raster->transformProjectedToRange(projected);
  // Written as a negated test so that NaN, which fails every comparison, is rejected along with
  // points outside the raster.
  if (!(range.x >= 0 && range.x <= 1 && range.y >= 0 && range.y <= 1))
    return none;
  const Vector2<float> cell = factory->getCellCoordinate(Vector2<double>(projected));
  unsigned x = 0, y = 0, level = 0;
  // Follows the point down to the deepest node present. A cell coordinate of 0.3 falls in column 1
  // at level 2 (0.3 * 4 = 1.2) and column 2 at level 3 (2.4). The level bound keeps the shift
  // below at 31 or less, inside a 32-bit unsigned.
  while (level + 1 < 32 && m_dataset->hasChildren(channel, x, y, level)) {
    const float scale = static_cast<float>(1u << (level + 1));
    const unsigned cx = static_cast<unsigned>(std::trunc(cell.x * scale));
    const unsigned cy = static_cast<unsigned>(std::trunc(cell.y * scale));
    // A node can have children without having the one under this point; the parent is then the
    // finest data here.
    if (!m_dataset->hasNode(channel, cx, cy, level + 1))
      break;
    x = cx;
    y = cy;
    ++level;
  }
  // A node holds further levels of detail within itself, so they are added to its own: a node at
  // level 5 with 3 crown levels is rated at level 8.
  const Vector3<float> scale =
      factory->getProjectedScale(x, y, level + m_dataset->crown_levels(x, y, level, channel));
  return Vector2<float>(scale.x, scale.y);
}

trDatum Terrain::getDatum() const {
  if (m_dataset && m_dataset->getDatum())
    return *m_dataset->getDatum();
  // Without a datum the caller gets one with all bytes zero, never an uninitialised one.
  trDatum zero;
  std::memset(static_cast<void*>(&zero), 0, sizeof zero);
  return zero;
}

const CoordinateTransform* Terrain::getCoordinateTransform() const {
  return m_dataset ? m_dataset->getCoordinateTransform() : nullptr;
}

const RasterGeoReference* Terrain::getRasterGeoReference() const {
  return m_dataset ? m_dataset->getRasterGeoReference() : nullptr;
}

// The array needs room for eight corners. It is not written when there is no dataset or box
// factory, so callers should fill it beforehand if they depend on its content.
void Terrain::getCorners(Vector3<float>* corners) const {
  if (m_dataset && m_dataset->getBBFactory())
    m_dataset->getBBFactory()->create_bounding_box_and_transform(0, 0, 0, 0, corners, nullptr);
}

// ---------------------------------------------------------------- depth read-back

bool Terrain::setupFBO(int width, int height) {
  auto& f = gl();
  f.GetError(); // an earlier error is not this set-up's
  // Object names are made once and reused until deinitializeGLContext, while the storage is
  // specified anew on each call to fit the size.
  if (!m_colourRenderbuffer)
    f.GenRenderbuffers(1, &m_colourRenderbuffer);
  if (!m_depthRenderbuffer)
    f.GenRenderbuffers(1, &m_depthRenderbuffer);
  if (!m_framebuffer)
    f.GenFramebuffers(1, &m_framebuffer);
  f.BindRenderbuffer(GL_RENDERBUFFER, m_colourRenderbuffer);
  f.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA, width, height);
  f.BindRenderbuffer(GL_RENDERBUFFER, m_depthRenderbuffer);
  f.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
  // Our framebuffer stays bound on return, on failure too; the caller has to save the earlier
  // binding and put it back.
  f.BindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            m_colourRenderbuffer);
  f.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            m_depthRenderbuffer);
  const bool noError = f.GetError() == GL_NO_ERROR;
  return noError && f.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool Terrain::rerenderDepthBuffer(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  if (m_renderedFrames == 0 || !m_root || !m_resource || !m_renderManager)
    return false;
  // The depth is what counts, but the draw needs a fragment shader that
  // links with the terrain's vertex shader and keeps every fragment: ours,
  // never whichever a stage left selected (a picking pass came after the
  // shape stage's label shader, whose varyings the terrain does not write).
  std::shared_ptr<GLSLFragmentShader> depthShader;
  if (!m_renderManager->findGLSLFragmentShader(DepthShaderName, depthShader))
    depthShader = m_renderManager->createGLSLFragmentShader(DepthShaderName, s_DepthShaderSource);
  if (depthShader)
    m_renderManager->enableGLSLFragmentShader(depthShader);
  setDiscardUniforms();
  // A visitor of its own keeps the progress and completeness of the drawing visitor as the real
  // frame left them.
  ActiveSubsetVisitor visitor;
  visitor.setRenderManager(m_renderManager);
  visitor.setOptions(m_options);
  // The last camera is narrowed to the pixel rectangle, so that this part of the view fills the
  // target. The depth query passes the same pixel for both corners to match its 1 by 1 buffer.
  visitor.setCamera(m_lastCamera.getClippedCamera(x0, y0, x1, y1));
  visitor.visitQuadtree(m_root.get());
  return true;
}

// Draws the terrain under one pixel into a 1 by 1 buffer and reads the distance back from its
// colour. False comes with FLT_MAX when the drawing could not be done, but with the far distance
// when no terrain was hit.
bool Terrain::readZBufferDistance(unsigned x, unsigned y, float& distance) {
  auto& f = gl();
  GLint previous = 0;
  // Read before setupFBO replaces the binding; every way out below restores it.
  f.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  const auto restore = [&]() { f.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous)); };

  if (!m_renderManager || !setupFBO(1, 1)) {
    restore();
    distance = FLT_MAX;
    return false;
  }
  RenderManager* manager = m_renderManager;
  manager->disableVertexArrays();
  std::shared_ptr<GLSLFragmentShader> shader;
  if (!manager->findGLSLFragmentShader(DepthShaderName, shader))
    shader = manager->createGLSLFragmentShader(DepthShaderName, s_DepthShaderSource);
  if (shader)
    manager->enableGLSLFragmentShader(shader);

  GLfloat clearColour[4] = {0, 0, 0, 0};
  f.GetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  GLboolean depthMask = GL_TRUE;
  f.GetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  // Clearing the depth buffer obeys the write mask, so a mask left off would keep old depth values
  // and could reject the terrain.
  f.DepthMask(GL_TRUE);
  f.ClearColor(1, 1, 1, 1);
  f.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The clear colour is put back at once, which leaves only the depth mask and the binding for the
  // exits to restore.
  f.ClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);

  if (!shader || !rerenderDepthBuffer(x, y, x, y)) {
    LOG_ERROR("RerenderDepthBuffer failed!");
    f.DepthMask(depthMask);
    restore();
    distance = FLT_MAX;
    return false;
  }
  // Starts as the "no terrain" value, so a read that delivers nothing counts as a miss.
  GLushort packed = 0xFFFF;
  f.PixelStorei(GL_PACK_ALIGNMENT, 1);
  f.ReadPixels(0, 0, 1, 1, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, &packed);
  f.DepthMask(depthMask);
  // A depth of half the far distance is packed as 32767, in channels 15, 63 and 31; divided by
  // 65535 and with a far distance of 10000 it comes back as about 4999.9.
  const float e = static_cast<float>(packed) / 65535.0f;
  float nearDistance = 0, farDistance = 0;
  m_lastCamera.getDistanceRange(nearDistance, farDistance);
  distance = e * farDistance;
  restore();
  // The shader writes at most 65534, so exactly 1 can only be the clear colour.
  return e < 1.0f;
}
