#pragma once
// Keeps a gizmo in the renderer of an engine while any copy of the glue
// lives: making the glue adds the gizmo, the last copy going removes it.
// The engine is held weakly: a glue made after the engine has gone stays
// empty, and one released after it has gone removes nothing.
//
// Threads: the GUI thread makes and drops glues; the renderer guards its
// gizmo list itself.

#include "engine/facade/KorvaneApplication.h"
#include "engine/interfaces/KorvaneRendererAPI.h"

#include <memory>
#include <utility>

namespace qmlbridge {

template <class GizmoType> class GizmoGlue {
public:
  GizmoGlue() = default;
  GizmoGlue(const std::weak_ptr<KorvaneApplication>& application, std::shared_ptr<GizmoType> gizmo) {
    const std::shared_ptr<KorvaneApplication> alive = application.lock();
    if (!alive || !gizmo)
      return;
    try {
      KorvaneRendererAPI* renderer = alive->getKorvaneRendererAPI();
      if (!renderer)
        return;
      renderer->addGizmo(gizmo);
    } catch (...) {
      // An engine without renderer draws nothing: the glue stays empty.
      return;
    }
    m_holder = std::make_shared<Holder>(application, std::move(gizmo));
  }

  bool valid() const { return m_holder != nullptr; }
  explicit operator bool() const { return valid(); }
  GizmoType* get() const { return m_holder ? m_holder->gizmo.get() : nullptr; }
  GizmoType* operator->() const { return get(); }
  std::shared_ptr<GizmoType> gizmo() const { return m_holder ? m_holder->gizmo : nullptr; }
  void reset() { m_holder.reset(); }

private:
  struct Holder {
    Holder(std::weak_ptr<KorvaneApplication> app, std::shared_ptr<GizmoType> g)
        : application(std::move(app)), gizmo(std::move(g)) {}
    ~Holder() {
      const std::shared_ptr<KorvaneApplication> alive = application.lock();
      if (!alive)
        return;
      try {
        if (KorvaneRendererAPI* renderer = alive->getKorvaneRendererAPI())
          renderer->removeGizmo(gizmo);
      } catch (...) {
        // An engine that is stopping has no renderer left to leave.
      }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    std::weak_ptr<KorvaneApplication> application;
    std::shared_ptr<GizmoType> gizmo;
  };

  std::shared_ptr<Holder> m_holder;
};

} // namespace qmlbridge
