#pragma once
// The engine's one door to PROJ. A ProjHandle stands for a PROJ.4
// definition text and offers what the classic calls did: forward and
// inverse projection with angles in radians, and datum-aware transformation
// between two definitions. Failures come back as +infinity (HUGE_VAL), the
// classic error value the callers test for.
//
// PROJ objects are not thread-safe, so each thread that uses a handle gets
// its own PROJ context and its own copy of the projection, made on that
// thread's first use. One handle may therefore be shared by any number of
// threads without a lock.

#include <cstdint>
#include <memory>
#include <string>

class ProjHandle {
public:
  // Null when PROJ cannot make a projection from the text.
  static std::unique_ptr<ProjHandle> create(const std::string& definition);
  ~ProjHandle();

  ProjHandle(const ProjHandle&) = delete;
  ProjHandle& operator=(const ProjHandle&) = delete;

  const std::string& definition() const { return m_definition; }

  // (longitude, latitude) in radians -> (easting, northing). On failure both
  // become HUGE_VAL and the answer is false.
  bool forward(double& x, double& y) const;
  // (easting, northing) -> (longitude, latitude) in radians.
  bool inverse(double& x, double& y) const;
  // forward() over count (x, y) pairs stored one after the other, in place,
  // through one look-up of this thread's projection. Answers the number of
  // failed pairs (both values HUGE_VAL).
  long forward(long count, double* xy) const;

  // Transforms count points from one definition to another in place; x and
  // y (and z unless null) hold the points every `offset` doubles. Geographic
  // coordinates are radians, longitude first. Points that fail become
  // HUGE_VAL. Answers the number of failed points, or -1 when no
  // transformation between the two exists (nothing is written then).
  static long transform(const ProjHandle& source, const ProjHandle& target, long count,
                        int offset, double* x, double* y, double* z);

private:
  explicit ProjHandle(std::string definition);

  std::string m_definition;
  uint64_t m_id;
};
