#pragma once
// Turning the camera in place: by a rotation, and until it looks straight
// down along the local vertical of a point.

#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector.h"

class Camera;
struct trDatum;

namespace cameraturns {

// Every axis of the camera's orientation turned by the unit quaternion q.
void turn(Camera& camera, const QuaternionT<double>& q);

// Turns the camera until it looks down the vertical at `at` (the datum
// normal there, pointing down); a camera looking up first turns half round
// its up vector. False when it already looked straight down.
bool lookStraightDown(Camera& camera, const trDatum& datum, const Vector3<double>& at);

} // namespace cameraturns
