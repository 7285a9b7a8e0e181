#pragma once
// How far from a line the viewer still draws it. The viewer measures the
// camera's distance to the centre of the line's box against the line's
// "DISTANCE" and fades it out over the last tenth; a long river's centre
// lies tens of kilometres from a camera standing beside it. The distance
// written for a line makes up for that.

class OGRGeometry;

namespace shapebuilder {

// The "DISTANCE" (metres) that keeps a geographic line (longitude,
// latitude, height in metres) fully drawn while the camera is within
// `reach` metres of any of its parts.
double lineDrawingDistance(const OGRGeometry& line, double reach);

} // namespace shapebuilder
