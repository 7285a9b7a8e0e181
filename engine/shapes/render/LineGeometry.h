#pragma once
// The geometry of an extruded line in two steps that a rebuild may take
// apart. First the line's own points are made ready (heights scaled,
// smoothed and simplified, or thinned when very long); a new ground or
// style starts again from them. Then they are laid on the ground, moved
// into the stage's render space and extruded into a ribbon with a curtain.
// Both steps read only their arguments and the stage's render space (under
// the stage's lock, a slice of points at a time), so a worker thread may
// run them while the render thread draws.

#include "engine/foundation/math/Matrix3x3.h"
#include "engine/foundation/math/Vector.h"
#include "engine/shapes/render/GroundFollowing.h"
#include "engine/shapes/shp/OBB.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ShapeRenderStage;
template <typename T> class LineString3;

namespace linegeometry {

// A line with more points than this that is neither smoothed nor
// simplified is thinned to no more (see makeSource): a screen shows far
// fewer, and every frame that moves the view gathers the drawn lines anew.
constexpr std::size_t kMostPoints = 50000;

struct SourceParameters {
  float zScale = 0, support = 0, exponent = 0, error = 0;
  // Smoothed and simplified (else as given, thinned when very long).
  bool smooth = false;
  bool operator==(const SourceParameters& o) const {
    return zScale == o.zScale && support == o.support && exponent == o.exponent &&
           error == o.error && smooth == o.smooth;
  }
};

// The line's points ready to be laid, and what they were made from.
struct Source {
  std::shared_ptr<LineString3<float>> geometry;
  unsigned count = 0;
  SourceParameters parameters;
  std::vector<Vector3<float>> points;
  std::string srs;
};

// raw: the line's vertices as read. Heights scaled, then smoothed (heights
// only) and simplified when asked to; otherwise a line of more than
// kMostPoints points is thinned to no more, keeping every point that
// stands out from the thinned line by more than the least error that does
// (a sixteenth of a metre, doubled until it does), in metres on the ground.
// Null when cancelled.
std::shared_ptr<Source> makeSource(std::vector<Vector3<float>> raw, std::string srs,
                                   const SourceParameters& parameters,
                                   const std::atomic<bool>* cancelled = nullptr);

// The shape of the ribbon: its width, its lift H above the line, and the
// map's flat drawing.
struct Look {
  float width = 0, height = 0;
  bool flat = false, highlighted = false;
};

// Edges of the ribbon (half the width to either side) from the centre line
// and the up vector at each of its points.
void extrudeEdges(const std::vector<Vector3<float>>& centre, const std::vector<Vector3<float>>& up,
                  float width, std::vector<Vector3<float>>& left,
                  std::vector<Vector3<float>>& right);

// The vertex list (x, y, z and the path parameter): ribbon, right curtain,
// left curtain backwards, closing pair; empty when the line cannot be
// drawn or the build was cancelled. slice: points transformed under one
// taking of the stage's lock (0: all at once).
std::vector<Vector4<float>> lay(const Source& source, const groundfollowing::Ground& ground,
                                const Look& look, ShapeRenderStage& stage, std::size_t slice,
                                std::vector<Vector3<float>>* centreLine,
                                const std::atomic<bool>* cancelled = nullptr);

// The box around the vertices along the given axes (rows).
void boundingBox(const std::vector<Vector4<float>>& vertices, const Matrix3x3T<float>& orientation,
                 OBB<float>& box);

} // namespace linegeometry
