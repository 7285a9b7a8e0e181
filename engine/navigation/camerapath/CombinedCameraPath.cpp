/*
 * Chains camera paths by finding the part that an index or distance falls in and passing on the
 * remainder. Count and length are summed on first use and kept until addCameraPath resets them, so
 * a part should be complete before the sums are asked for.
 */
#include "engine/navigation/camerapath/CombinedCameraPath.h"

void CombinedCameraPath::addCameraPath(CameraPath* path) {
  m_parts.emplace_back(path);
  m_pointCount = -1;
  m_length = std::numeric_limits<double>::infinity();
}

unsigned int CombinedCameraPath::getPointCount() const {
  if (m_pointCount < 0) {
    unsigned count = 0;
    for (const auto& part : m_parts)
      count += part->getPointCount();
    m_pointCount = int(count);
  }
  return unsigned(m_pointCount);
}

double CombinedCameraPath::getPathLength() const {
  if (m_length == std::numeric_limits<double>::infinity()) {
    double length = 0.0;
    for (const auto& part : m_parts)
      length += part->getPathLength();
    m_length = length;
  }
  return m_length;
}

CameraState CombinedCameraPath::lastState() const {
  // The last part that has states at all.
  for (auto part = m_parts.rbegin(); part != m_parts.rend(); ++part)
    if ((*part)->getPointCount() > 0)
      return (*part)->state((*part)->getPointCount() - 1);
  return {};
}

CameraState CombinedCameraPath::state(unsigned int index) const {
  unsigned before = 0;
  for (const auto& part : m_parts) {
    const unsigned count = part->getPointCount();
    // With parts of 3 and 4 points, index 5 becomes index 2 of the second part, and index 7 gives
    // the last state.
    if (index < before + count)
      return part->state(index - before);
    before += count;
  }
  return lastState();
}

CameraState CombinedCameraPath::interpolatedState(double x) const {
  double before = 0.0;
  for (const auto& part : m_parts) {
    const double length = part->getPathLength();
    // The end of a part already belongs to the next one.
    if (x < before + length)
      return part->interpolatedState(x - before);
    before += length;
  }
  return lastState();
}
