#pragma once
// One animated 3D model placed at a geo coordinate, turned about the
// vertical axis, shown or hidden, with a settable animation time; the wind
// turbine page's preview that follows the cursor. Its gizmo lives in the
// renderer of the viewer's engine while the viewer's dataset is ready.
//
// Threads: the GUI thread only.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/GizmoGlue.h"
#include "bridge/tools/ViewerHandle.h"

#include <QObject>

class AnimatedModelGizmo;

namespace qmlbridge {

class AnimatedModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position CONSTANT)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(double duration READ duration CONSTANT)
  Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
  Q_PROPERTY(double rotateZ READ rotateZ WRITE setRotateZ NOTIFY rotateZChanged)
public:
  explicit AnimatedModel(QObject* parent = nullptr);
  ~AnimatedModel() override;

  GeoCoordinate* position() { return &m_position; }
  QObject* viewer() const { return m_viewer.object(); }
  void setViewer(QObject* viewer);
  bool active() const { return m_active; }
  void setActive(bool active);
  double duration() const;
  double currentTime() const;
  void setCurrentTime(double seconds);
  double rotateZ() const { return m_rotateZ; }
  void setRotateZ(double degrees);

  // The gizmo in the renderer; null while there is none.
  AnimatedModelGizmo* gizmo() const { return m_glue.get(); }

signals:
  void viewerChanged();
  void currentTimeChanged();
  void activeChanged();
  void rotateZChanged();

public slots:
  void update();

private slots:
  void datasetChanged();

private:
  void applyLook();

  GeoCoordinate m_position;
  ViewerHandle m_viewer;
  GizmoGlue<AnimatedModelGizmo> m_glue;
  bool m_active = true;
  double m_rotateZ = 0;
};

} // namespace qmlbridge
