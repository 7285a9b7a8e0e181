// The frame, picking and marker positions of the shape render stage.

#include "engine/shapes/render/ShapeRenderStage.h"

#include "engine/foundation/util/Log.h"
#include "engine/render/RenderManager.h"
#include "engine/render/gl/GL.h"
#include "engine/render/gl/GLFunctions.h"
#include "engine/shapes/render/IconRenderable.h"
#include "engine/shapes/render/LineStringRenderableExtruded.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The camera position and the stage's centre share the renderer's render space, so their
// difference is the camera's position in the local space that the stage draws in. Only the
// position changes; everything else is copied as it is. With the centre at x = 6378000, a camera
// at x = 6378137 ends up at 137. Apply it once per camera, because a second call would subtract
// the centre again.
Camera movedBy(const Camera& camera, const Vector3<double>& centre) {
  Camera local(camera);
  local.setPosition(camera.getPosition() - centre);
  return local;
}

} // namespace

// The camera kept here is already local, unlike m_lastRenderedCamera, which stays in the
// renderer's space.
void ShapeRenderStage::onUpdate(const Camera& camera, const RenderingOptions&) {
  m_centerCamera = movedBy(camera, m_centre);
}

// Duplicates are not filtered: a group 5 whose children 7 and 8 are both drawn leaves 7, 5, 8, 5
// in the list. Relies on the lock that onRender holds.
void ShapeRenderStage::markVisible(ShapeRenderableID id) {
  m_visibleIDs.push_back(id);
  const auto found = m_registry.find(id);
  if (found == m_registry.end())
    return;
  // One level only: a group counts as visible when a direct child was drawn.
  if (const ShapeRenderableID parent = found->second.handle->getParent())
    m_visibleIDs.push_back(parent);
}

// Visits each active line once, even when the list is rotated on the way. Say A to F all need
// geometry and each build succeeds: A, B and C are built, D finds the budget spent, and the list
// becomes E F A B C D. The walk goes on with E and F and stops at A; the next frame starts at E.
void ShapeRenderStage::collectVisibleLineStrings(const Camera& local) {
  unsigned updates = 0;
  auto stop = m_lineStrings.active.end();
  auto it = m_lineStrings.active.begin();
  while (it != stop) {
    LineStringRenderableExtruded* line = &*it;
    // Taken before the splice, which leaves the current line last in the list with no successor to
    // go on to.
    const auto next = std::next(it);
    auto resume = next;
    if (line->requiresGeometryUpdate() || line->desiresGeometryUpdate()) {
      if (updates < 3) {
        // Only an update that returns true uses up one of the frame's three.
        if (line->updateGeometry())
          ++updates;
      } else if (!m_redraw) {
        // The waiting lines come first in the next frame; this walk goes
        // through them now and ends where they end.
        stop = m_lineStrings.active.begin();
        // The walk relies on iterators surviving the splice, so that stop stays on the old first
        // line. If the current line was the last, nothing moves, resume equals stop and the loop
        // ends.
        m_lineStrings.active.splice(m_lineStrings.active.begin(), m_lineStrings.active, next,
                                   m_lineStrings.active.end());
        resume = m_lineStrings.active.begin();
        // Besides asking for another frame, this keeps a later waiting line from rotating the list
        // a second time.
        m_redraw = true;
      }
    }
    // Frames go on until a build away from here is taken over.
    if (line->buildingAway())
      m_redraw = true;
    if (line->isVisibleFrom(local)) {
      m_visibleLineStrings.push_back(line);
      markVisible(line->getID());
    }
    it = resume;
  }
}

void ShapeRenderStage::collectVisibleIcons(const Camera& local) {
  for (IconRenderable& icon : m_icons.active)
    if (icon.isVisibleFrom(local)) {
      m_visibleIcons.push_back(&icon);
      markVisible(icon.getID());
    }
}

void ShapeRenderStage::onRender(const Camera& camera, unsigned int) {
  RenderManager* manager = getRenderManager();
  if (!manager) {
    LOG_ERROR("Rendering invoked without initialized GL context.");
    return;
  }
  // Has to be cleared before the lines are collected, since that step sets it again when work is
  // left over.
  m_redraw = false;
  Camera local = movedBy(camera, m_centre);
  local.activate(*manager);

  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto& gl = korvaneGL::gl();
  // Lines built on heights that have changed since (a region's heights
  // loaded after them) are built again.
  if (m_ground.revision) {
    const std::uint64_t revision = m_ground.revision();
    if (revision != m_groundRevision) {
      m_groundRevision = revision;
      invalidateLines();
    }
  }
  // The ids of the last frame were sorted at its end, so they are ready for the comparison below;
  // swapping also reuses both buffers.
  m_previousVisibleIDs.swap(m_visibleIDs);
  m_visibleIDs.clear();
  m_visibleLineStrings.clear();
  m_visibleIcons.clear();

  collectVisibleLineStrings(local);
  collectVisibleIcons(local);
  m_batcher.draw({*manager, local, m_2DMapRendering, getPixelScale(), m_fontEngine, getDisplayOrientation()},
                 m_visibleLineStrings, m_visibleIcons);

  // The depth mask also governs depth clears, so writes are left on for whatever is drawn next.
  gl.DepthMask(GL_TRUE);
  manager->disableVertexArrays();
  // A rotated line list delivers the same ids in another order; without sorting, that would count
  // as a new visible set.
  std::sort(m_visibleIDs.begin(), m_visibleIDs.end());
  if (m_visibleIDs != m_previousVisibleIDs)
    ++m_visibleSetGeneration;
  // Stored unmoved, because pickShapeID subtracts the centre itself.
  m_lastRenderedCamera = camera;
}

// ---------------------------------------------------------------- picking

bool ShapeRenderStage::setupPicking(unsigned& x0, unsigned& y0, unsigned& x1, unsigned& y1) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_picking.setup(x0, y0, x1, y1);
}

std::vector<ShapeRenderableID> ShapeRenderStage::pickShapeID(unsigned x0, unsigned y0, unsigned x1,
                                                             unsigned y1) {
  // Held to the end: the picked numbers are positions in the visible lists, which must not change
  // before they are turned into ids.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const Camera picking = movedBy(m_lastRenderedCamera.getClippedCamera(x0, y0, x1, y1), m_centre);
  RenderManager* manager = getRenderManager();
  if (!manager) {
    LOG_ERROR("Rendering invoked without initialized GL context.");
    return {};
  }
  const std::size_t lines = m_visibleLineStrings.size();
  const std::size_t icons = m_visibleIcons.size();
  const std::vector<unsigned> numbers = m_picking.pick(*manager, picking, m_visibleLineStrings, m_visibleIcons,
                                                       m_fontEngine, getDisplayOrientation(), m_2DMapRendering);

  std::vector<ShapeRenderableID> ids;
  ids.reserve(numbers.size());
  for (unsigned n : numbers) {
    ShapeRenderableID id = 0;
    // Numbers start at 1 and run through the lines first, then the icons. With 3 lines and 2
    // icons, 3 is the last line, 4 is icon 0 and 5 is icon 1.
    if (n <= lines) {
      id = m_visibleLineStrings[n - 1]->getID();
      LOG_INFO(1, "Picked linestring " << (n - 1) << "/" << lines);
    } else if (n <= lines + icons) {
      id = m_visibleIcons[n - lines - 1]->getID();
      LOG_INFO(1, "Picked icon " << (n - lines - 1) << "/" << icons);
    } else {
      LOG_ERROR("Picked nonsense " << n);
    }
    // Whole shapes: the top-most ancestor. Cycles are refused when built.
    for (ShapeRenderableHandle* handle = getShapeRenderableHandle(id); handle;) {
      const ShapeRenderableID parent = handle->getParent();
      if (parent == 0)
        break;
      id = parent;
      handle = getShapeRenderableHandle(parent);
    }
    ids.push_back(id);
  }
  return ids;
}

// ---------------------------------------------------------------- marker positions

bool ShapeRenderStage::suggestMarkerPosition(const Camera& camera, ShapeRenderableID id,
                                             Vector2<float>& position) {
  int width = 1, height = 1;
  camera.getResolution(width, height);
  const Vector2<float> centre(static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.5f);
  return suggestMarkerPosition(camera, centre, id, position);
}

bool ShapeRenderStage::suggestMarkerPosition(const Camera& camera, const Vector2<float>& reference,
                                             ShapeRenderableID id, Vector2<float>& position) {
  // The one place in this chain where the centre is subtracted; group nodes pass the local camera
  // on to their children through the LocalCam form.
  return suggestMarkerPositionLocalCam(movedBy(camera, m_centre), reference, id, position);
}

bool ShapeRenderStage::suggestMarkerPositionLocalCam(const Camera& camera,
                                                     const Vector2<float>& reference,
                                                     ShapeRenderableID id,
                                                     Vector2<float>& position) {
  // A group node calls back into this method for each child while the lock is held, which works
  // only because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const auto found = m_registry.find(id);
  if (found == m_registry.end())
    return false;
  return found->second.renderable->suggestMarkerPosition(camera, reference, position);
}
