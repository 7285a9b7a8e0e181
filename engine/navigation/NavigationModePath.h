#pragma once
// The navigation service's own paths and their builder. A path holds, per
// point of a resampled line, the point looked at, the eye and the up
// vector, as float offsets from a double-precision origin.
//
// Builders and paths are used on their caller's thread; a builder does not
// keep the service alive and fails once it is gone.

#include "engine/navigation/NavigationPath.h"
#include "engine/navigation/NavigationPathServices.h"

#include <memory>
#include <vector>

class NavigationModePath : public NavigationPath {
public:
  NavigationModePath(const Vector3<double>& origin, std::vector<Vector3<float>> targets,
                     std::vector<Vector3<float>> eyes, std::vector<Vector3<float>> ups);

  // Absolute eye and target and the unit up vector at t (0 start, 1 end,
  // by length along the targets); outputs stay untouched for an empty path.
  void eval(double t, Vector3<double>& eye, Vector3<double>& target, Vector3<double>& up) const;

  const Vector3<double>& getOrigin() const { return m_origin; }
  const std::vector<float>& getLengths() const { return m_lengths; }
  const std::vector<Vector3<float>>& getTargets() const { return m_targets; }
  const std::vector<Vector3<float>>& getEyes() const { return m_eyes; }
  const std::vector<Vector3<float>>& getUps() const { return m_ups; }

private:
  Vector3<double> m_origin;
  std::vector<float> m_lengths;
  std::vector<Vector3<float>> m_targets;
  std::vector<Vector3<float>> m_eyes;
  std::vector<Vector3<float>> m_ups;
};

class NavigationModePathBuilder : public NavigationPathBuilder {
public:
  // `navigation`: the navigation service.
  explicit NavigationModePathBuilder(const std::shared_ptr<NavigationPathServices>& navigation);
  virtual ~NavigationModePathBuilder() = default;

  NavigationPathBuilderParameters getParameters() const override { return m_parameters; }
  void setParameters(const NavigationPathBuilderParameters& p) override { m_parameters = p; }
  void clear() override { m_points.clear(); }
  bool appendShape(unsigned long long shapeId) override;
  bool appendCartesianPoints(const std::vector<Vector3<float>>& points) override;
  std::shared_ptr<NavigationPath> create() override;

  const std::vector<Vector3<float>>& getPoints() const { return m_points; }

  // The steps of create.
  static void smoothCartesianPoints(std::vector<Vector3<float>>& points, float lambda);
  static void smoothArray(std::vector<float>& values, float lambda);
  static void translatePath(NavigationPathServices& navigation, const Vector3<float>& origin,
                            std::vector<Vector3<float>>& points, double viewDistance,
                            double viewHeight, double tangentSmoothing, double, double);
  static Vector3<float> resolveCollision(NavigationPathServices& navigation,
                                         const Vector3<float>& origin, const Vector3<float>& point);

private:
  NavigationPathBuilderParameters m_parameters;
  std::weak_ptr<NavigationPathServices> m_navigation;
  std::vector<Vector3<float>> m_points;
};
