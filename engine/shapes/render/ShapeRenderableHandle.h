#pragma once
// The per-id control object of a shape renderable. Code outside the shape
// render stage never holds renderables; it names them by id and works on
// them through the stage or through their handle. Operations on a handle
// act on its whole subtree where that makes sense (switches, style,
// distance) and lock the stage's mutex, so they may be called from any
// thread and from inside stage operations.

#include "engine/foundation/math/Vector.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <mutex>
#include <vector>

class ShapeRenderableHandle {
public:
  virtual ~ShapeRenderableHandle() = default;

  // Line strings rebuild before their next draw, icons reproject at once,
  // group nodes have nothing to rebuild.
  virtual void updateGeometry() = 0;

  virtual bool isRenderingEnabled() const = 0;
  virtual void enableRendering() = 0;
  virtual void disableRendering() = 0;
  virtual bool isHighlighted() const = 0;
  virtual void enableHighlighting() = 0;
  virtual void disableHighlighting() = 0;

  virtual const ShapeStyle& getShapeStyle() const = 0;
  virtual void setShapeStyle(const ShapeStyle& style) = 0;

  // Distance from a point of the stage's local render space: the nearest of
  // the renderable and its descendants, 0 when none has a distance.
  virtual float getEstimatedDistance(const Vector3<double>& position) const = 0;

  // The hierarchy binds line strings and icons into one pickable,
  // highlightable unit. A renderable has at most one parent; nothing
  // prevents cycles, callers build trees.
  virtual void setParent(ShapeRenderableHandle* parent) = 0;
  // The parent's id, 0 for none.
  virtual ShapeRenderableID getParent() const = 0;
  virtual void addChild(ShapeRenderableHandle* child) = 0;
  // Removes every entry with that id.
  virtual void removeChild(ShapeRenderableID child) = 0;
  virtual std::vector<ShapeRenderableID> getChildren() const = 0;

  virtual ShapeRenderableID getID() const = 0;

  // The lock every operation of this handle takes, so that a caller
  // switching many handles of one stage takes it once for all of them;
  // null when operations take none.
  virtual std::recursive_mutex* operationMutex() const { return nullptr; }
  // What a switch writes besides the handle itself, for a caller that asks
  // for the memory ahead of switching many handles; null for nothing. It
  // stays where it is for the handle's life.
  virtual const void* switchState() const { return nullptr; }
  // A category switch over the subtree: on enables rendering; off takes the
  // highlight away and disables rendering. The caller holds
  // operationMutex(), so a handle need not take it again for each node.
  virtual void switchRenderingHeld(bool on) {
    if (on) {
      enableRendering();
    } else {
      disableHighlighting();
      disableRendering();
    }
  }
  // The same switch for a caller that holds held (null: no lock): without
  // taking the lock again where it is this handle's, else as any caller.
  virtual void switchRenderingUnder(bool on, const std::recursive_mutex* held) {
    if (held && operationMutex() == held)
      switchRenderingHeld(on);
    else
      ShapeRenderableHandle::switchRenderingHeld(on);
  }
};
