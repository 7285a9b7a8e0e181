#pragma once
// Ties a shape renderable of the renderer service to a gizmo's life: while
// the gizmo is enabled every frame update switches the renderable on (a
// disabled gizmo is not updated, so the renderable keeps its last state),
// and destroying the gizmo deletes the renderable. Draws nothing.
//
// The gizmo reaches the renderer through the engine facade, which it does
// not keep alive: once the facade has gone, update and destruction do
// nothing. The facade sits above this library, so the constructor takes
// any application type with getKorvaneRendererAPI() and is instantiated
// where that type is known.

#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/stages/Gizmo.h"

#include <functional>
#include <memory>

class ShapeGizmo : public Gizmo {
public:
  template <class Application>
  ShapeGizmo(const std::weak_ptr<Application>& application, unsigned long long shapeRenderableId)
      : m_withRenderer(rendererOf(application)), m_id(shapeRenderableId) {}
  // Never throws: a failing renderer is logged.
  ~ShapeGizmo() override;

  unsigned long long getShapeRenderableID() const { return m_id; }

protected:
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;

private:
  // Runs the action on the renderer while the application lives; false
  // when it has gone.
  using RendererAction = std::function<void(KorvaneRendererAPI&)>;
  using RendererAccess = std::function<bool(const RendererAction&)>;

  template <class Application>
  static RendererAccess rendererOf(const std::weak_ptr<Application>& application) {
    return [application](const RendererAction& action) {
      const std::shared_ptr<Application> alive = application.lock();
      if (!alive)
        return false;
      action(*alive->getKorvaneRendererAPI());
      return true;
    };
  }

  RendererAccess m_withRenderer;
  unsigned long long m_id;
};
