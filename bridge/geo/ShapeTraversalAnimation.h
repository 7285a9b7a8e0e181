#pragma once
// Moves a point along the geometry of a shape or of a list of shapes at
// `speed` metres per second in steps of 50 ms, reporting each position as a
// Cartesian point with its fraction of the line. It completes at the end of
// the line; without geometry it runs until stopped. A later start goes on
// from where it stopped (from the beginning after completion).
//
// Threads: the GUI thread only.

#include "bridge/geo/KorvaneAnimation.h"
#include "engine/foundation/math/Vector.h"

#include <QPointer>
#include <QTimer>

#include <vector>

namespace qmlbridge {

class ShapeObject;
class ShapeObjectList;

class ShapeTraversalAnimation : public KorvaneAnimation {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::ShapeObject* shape READ shape WRITE setShape NOTIFY shapeChanged)
  Q_PROPERTY(qmlbridge::ShapeObjectList* shapes READ shapes WRITE setShapes NOTIFY shapesChanged)
  Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
  Q_PROPERTY(double length READ length NOTIFY shapeChanged)
  Q_PROPERTY(double currentLength READ currentLength WRITE setCurrentLength NOTIFY currentLengthChanged)
public:
  static constexpr int StepInterval = 50;

  explicit ShapeTraversalAnimation(QObject* parent = nullptr);
  ~ShapeTraversalAnimation() override;

  ShapeObject* shape() const;
  void setShape(ShapeObject* shape);
  ShapeObjectList* shapes() const;
  void setShapes(ShapeObjectList* shapes);
  double speed() const { return m_speed; }
  void setSpeed(double speed);
  double length() const { return m_length; }
  double currentLength() const { return m_currentLength; }
  void setCurrentLength(double length);

  const std::vector<Vector3<float>>& points() const { return m_points; }

signals:
  void shapeChanged();
  void shapesChanged();
  void speedChanged();
  void currentLengthChanged();
  void positionChanged(float t, float x, float y, float z);

protected:
  bool onStart() override;
  bool onStop() override;
  void onPause() override;
  void onResume() override;

private slots:
  void update();
  void onTimeout();

private:
  void appendGeometry(ShapeObject* shape);

  QTimer m_timer;
  double m_speed = 350.0;
  QPointer<ShapeObject> m_shape;
  QPointer<ShapeObjectList> m_shapes;
  std::vector<Vector3<float>> m_points;
  std::vector<float> m_lengths;
  float m_length = 0.0f;
  float m_currentLength = 0.0f;
};

} // namespace qmlbridge
