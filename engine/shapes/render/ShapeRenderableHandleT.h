#pragma once
// The handle of one renderable kind. It keeps its renderable in the stage's
// active list of that kind exactly while the renderable is enabled or
// highlighted, and applies switches and style to the whole subtree. Every
// operation holds the stage's recursive mutex, so it may be called from any
// thread and from inside stage operations.
//
// A category switch walks thousands of handles: each starts on a cache line
// of its own, and what a switch reads fits in that line.

#include "engine/shapes/render/ShapeRenderable.h"
#include "engine/shapes/render/ShapeRenderableHandle.h"
#include "engine/shapes/render/ShapeRenderableList.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

template <typename T> class alignas(64) ShapeRenderableHandleT : public ShapeRenderableHandle {
public:
  using List = ShapeRenderableList<T>;

  // The renderable is linked into one of the two lists by the time the
  // handle is used or destroyed; inActive tells which.
  ShapeRenderableHandleT(T& renderable, std::recursive_mutex& mutex, ShapeRenderableLists<T>& lists,
                         std::atomic<bool>& redraw, bool inActive)
      : m_renderable(renderable), m_mutex(mutex), m_lists(lists), m_redraw(redraw), m_inActive(inActive),
        m_id(renderable.getID()) {}

  // Leaves the list and makes the children roots. The stage detaches the
  // handle from its own parent first.
  ~ShapeRenderableHandleT() override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    List& list = m_inActive ? m_lists.active : m_lists.inactive;
    list.erase(list.iterator_to(m_renderable));
    // Taken out first: each child's leaving would otherwise look for itself
    // in the list, quadratic in children (a track of 100,000 segments).
    const std::vector<ShapeRenderableHandle*> children = std::move(m_children);
    m_children.clear();
    for (ShapeRenderableHandle* child : children)
      child->setParent(nullptr);
  }

  // On a cache line through a plain allocation with room to move up to
  // one: an aligned allocation split each block it took from the heap,
  // which cost a load of thousands of shapes more than entering them.
  static void* operator new(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    void* const block = std::malloc(size + align);
    if (!block)
      throw std::bad_alloc();
    // The block is aligned for a pointer, so the gap below the handle holds
    // one whatever its width.
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(block) + align) & ~std::uintptr_t(align - 1);
    reinterpret_cast<void**>(at)[-1] = block;
    return reinterpret_cast<void*>(at);
  }
  static void operator delete(void* handle, std::align_val_t) noexcept {
    if (handle)
      std::free(static_cast<void**>(handle)[-1]);
  }

  ShapeRenderableID getID() const override { return m_id; }
  std::recursive_mutex* operationMutex() const override { return &m_mutex; }

  const void* switchState() const override { return &m_renderable; }

  void updateGeometry() override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_renderable.invalidateGeometry();
  }

  bool isRenderingEnabled() const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_renderable.isRenderingEnabled();
  }

  void enableRendering() override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_renderable.isRenderingEnabled()) {
      m_renderable.setRenderingEnabled(true);
      if (!m_renderable.isHighlighted()) {
        moveTo(true);
        requestRedraw();
      }
    }
    for (ShapeRenderableHandle* child : m_children)
      child->enableRendering();
  }

  void disableRendering() override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_renderable.isRenderingEnabled()) {
      m_renderable.setRenderingEnabled(false);
      if (!m_renderable.isHighlighted()) {
        moveTo(false);
        requestRedraw();
      }
    }
    for (ShapeRenderableHandle* child : m_children)
      child->disableRendering();
  }

  void switchRenderingHeld(bool on) override { switchHeld(on); }

  void switchRenderingUnder(bool on, const std::recursive_mutex* held) override {
    if (held == &m_mutex)
      switchHeld(on);
    else
      ShapeRenderableHandle::switchRenderingHeld(on);
  }

  bool isHighlighted() const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_renderable.isHighlighted();
  }

  void enableHighlighting() override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_renderable.isHighlighted()) {
      m_renderable.setHighlighted(true);
      requestRedraw();
      if (!m_renderable.isRenderingEnabled())
        moveTo(true);
    }
    for (ShapeRenderableHandle* child : m_children)
      child->enableHighlighting();
  }

  void disableHighlighting() override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_renderable.isHighlighted()) {
      m_renderable.setHighlighted(false);
      requestRedraw();
      if (!m_renderable.isRenderingEnabled())
        moveTo(false);
    }
    for (ShapeRenderableHandle* child : m_children)
      child->disableHighlighting();
  }

  const ShapeStyle& getShapeStyle() const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_renderable.getStyle();
  }

  // Callers that change a style request a redraw themselves.
  void setShapeStyle(const ShapeStyle& style) override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_renderable.setStyle(style);
    for (ShapeRenderableHandle* child : m_children)
      child->setShapeStyle(style);
  }

  float getEstimatedDistance(const Vector3<double>& position) const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    constexpr float none = std::numeric_limits<float>::max();
    float d = m_renderable.getEstimatedDistance(position);
    if (d == 0.0f)
      d = none;
    for (ShapeRenderableHandle* child : m_children) {
      const float c = child->getEstimatedDistance(position);
      if (c > 0.0f && c < d)
        d = c;
    }
    return d == none ? 0.0f : d;
  }

  void setParent(ShapeRenderableHandle* parent) override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A renderable that is its own parent would make every subtree
    // operation recurse without end.
    if (parent == this)
      return;
    if (m_parent)
      m_parent->removeChild(m_id);
    m_parent = parent;
    if (m_parent)
      m_parent->addChild(this);
  }

  ShapeRenderableID getParent() const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_parent ? m_parent->getID() : 0;
  }

  void addChild(ShapeRenderableHandle* child) override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_children.push_back(child);
  }

  // A child removed here no longer names this handle as its parent, so no
  // child is left pointing at a parent that is deleted later.
  void removeChild(ShapeRenderableID id) override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ShapeRenderableHandle* removed = nullptr;
    for (auto it = m_children.begin(); it != m_children.end();) {
      if ((*it)->getID() == id) {
        removed = *it;
        it = m_children.erase(it);
      } else {
        ++it;
      }
    }
    if (removed && removed->getParent() == m_id)
      removed->setParent(nullptr);
  }

  std::vector<ShapeRenderableID> getChildren() const override {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<ShapeRenderableID> ids;
    ids.reserve(m_children.size());
    for (ShapeRenderableHandle* child : m_children)
      ids.push_back(child->getID());
    return ids;
  }

  // For the stage's bookkeeping and tests.
  bool isInActiveList() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_inActive;
  }

private:
  // The switch of switchRenderingHeld; the caller holds m_mutex.
  void switchHeld(bool on) {
    if (!on && m_renderable.isHighlighted()) {
      m_renderable.setHighlighted(false);
      requestRedraw();
      if (!m_renderable.isRenderingEnabled())
        moveTo(false);
    }
    if (m_renderable.isRenderingEnabled() != on) {
      m_renderable.setRenderingEnabled(on);
      if (!m_renderable.isHighlighted()) {
        moveTo(on);
        requestRedraw();
      }
    }
    for (ShapeRenderableHandle* child : m_children)
      child->switchRenderingUnder(on, &m_mutex);
  }

  // A plain store: the flag is only a hint to the next frame, and what it
  // hints at is guarded by the stage's mutex. A sequentially consistent one
  // cost more than the rest of a category switch together.
  void requestRedraw() { m_redraw.store(true, std::memory_order_release); }

  // To the end of the other list.
  void moveTo(bool active) {
    if (active == m_inActive)
      return;
    List& from = m_inActive ? m_lists.active : m_lists.inactive;
    List& to = active ? m_lists.active : m_lists.inactive;
    from.erase(from.iterator_to(m_renderable));
    to.push_back(m_renderable);
    m_inActive = active;
  }

  // What a switch reads: with the vtable pointer, the first 64 bytes.
  T& m_renderable;
  std::recursive_mutex& m_mutex;
  ShapeRenderableLists<T>& m_lists;
  std::atomic<bool>& m_redraw;
  bool m_inActive;
  std::vector<ShapeRenderableHandle*> m_children;
  // The rest.
  const ShapeRenderableID m_id;
  ShapeRenderableHandle* m_parent = nullptr;
};
