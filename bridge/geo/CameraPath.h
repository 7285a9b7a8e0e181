#pragma once
// A camera path along a line (any coordinate-source input) built by the
// navigation service's path builder; apply(t) puts the camera at the
// fraction t of it. Every property change rebuilds the path with one queued
// call; nothing is built before the first change.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>

class NavigationPath;

namespace qmlbridge {

class CameraPath : public QObject {
  Q_OBJECT
  Q_PROPERTY(double tangentSmoothing READ tangentSmoothing WRITE setTangentSmoothing NOTIFY tangendSmoothingChanged)
  Q_PROPERTY(double groundSmoothing READ groundSmoothing WRITE setGroundSmoothing NOTIFY groundSmoothingChanged)
  Q_PROPERTY(double cameraSmoothing READ cameraSmoothing WRITE setCameraSmoothing NOTIFY cameraSmoothingChanged)
  Q_PROPERTY(double viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewHeightChanged)
  Q_PROPERTY(double viewDistance READ viewDistance WRITE setViewDistance NOTIFY viewDistanceChanged)
  Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
public:
  explicit CameraPath(QObject* parent = nullptr);
  ~CameraPath() override;

  double tangentSmoothing() const { return m_tangentSmoothing; }
  void setTangentSmoothing(double value);
  double groundSmoothing() const { return m_groundSmoothing; }
  void setGroundSmoothing(double value);
  double cameraSmoothing() const { return m_cameraSmoothing; }
  void setCameraSmoothing(double value);
  double viewHeight() const { return m_viewHeight; }
  void setViewHeight(double value);
  double viewDistance() const { return m_viewDistance; }
  void setViewDistance(double value);
  QVariant input() const { return m_input; }
  void setInput(const QVariant& input);
  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);

  bool hasPath() const { return m_path != nullptr; }

  Q_INVOKABLE void apply(double t);

public slots:
  void update();

signals:
  void tangendSmoothingChanged();
  void groundSmoothingChanged();
  void cameraSmoothingChanged();
  void viewHeightChanged();
  void viewDistanceChanged();
  void inputChanged();
  void viewerChanged();

private:
  // Stores a changed value, announces it and queues a rebuild.
  void change(double& member, double value, void (CameraPath::*signal)());
  void touch();

  double m_tangentSmoothing = 0.8;
  double m_groundSmoothing = 300.0;
  double m_cameraSmoothing = 100.0;
  double m_viewHeight = 150.0;
  double m_viewDistance = 150.0;
  QVariant m_input;
  QPointer<QObject> m_viewer;
  bool m_touched = false;
  std::shared_ptr<NavigationPath> m_path;
};

} // namespace qmlbridge
