#pragma once
// The user's own marker in the 3D view: the direction gizmo on the gizmo
// stage with its colour, whether the viewer shows it, and where the user
// stood when the last redraw was asked for his moving.
//
// Threads and locks: any thread. m_mutex guards all of it and is taken
// last: under the renderer's frame lock where the caller holds that, and
// nothing is called while it is held but the gizmo's own setters. The gizmo
// stage and the icon loader are called outside it; make() is called under
// the frame lock, since a frame reads the gizmo stage.

#include "engine/foundation/math/Vector.h"
#include "engine/geodata/geo/GeodCoord.h"

#include <memory>
#include <mutex>
#include <string>

class AssetLoaderAPI;
class GizmoRenderStage;
class UserPosDirGizmo;

class RendererUserMarker {
public:
  // How a new gizmo looks: its size in metres, its least size in pixels
  // (already scaled to the display) and its icon.
  struct Look {
    float size = 0;
    float minimumSize = 0;
    std::string icon;
  };

  explicit RendererUserMarker(const Vector4<float>& color);
  ~RendererUserMarker();
  RendererUserMarker(const RendererUserMarker&) = delete;
  RendererUserMarker& operator=(const RendererUserMarker&) = delete;

  // A new gizmo in the marker's colour in place of the old one, which
  // leaves `stage`; the new one joins it unless it cannot be set up (no
  // loader).
  void make(GizmoRenderStage& stage, const std::shared_ptr<AssetLoaderAPI>& loader, const Look& look);
  // The colour of the gizmos made from now on.
  void setColor(const Vector4<float>& color);
  std::shared_ptr<UserPosDirGizmo> gizmo() const;

  // Shown or not; a change forgets where the user stood, so that the next
  // question about his moving answers yes.
  void enable(bool on);
  bool enabled() const;
  // Whether the user moved half a pixel or more (at `pixelsPerMetre` where
  // he stands) since the last yes; a yes remembers `position`. Always no
  // while the marker is hidden.
  bool takeMove(const Vector3<double>& position, double pixelsPerMetre);
  // The gizmo follows the user: hidden at a position off the globe.
  void follow(const GeodCoordT<double>& position, float heading, double height);

  void setPixelScale(float scale);
  void setDisplayOrientation(unsigned code);

private:
  mutable std::mutex m_mutex;
  std::shared_ptr<UserPosDirGizmo> m_gizmo;
  Vector4<float> m_color;
  bool m_enabled = true;
  Vector3<double> m_lastPosition{0, 0, 0};
};
