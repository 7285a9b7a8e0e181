#pragma once
// Text forms of the vector types. Output: "(x, y, z)" in fixed notation with
// 7 (float) or 15 (double) digits; fixed notation stays set on the stream.
// Input: a separator, then each component followed by a separator; any
// non-blank character separates ("(1, 2, 3)" and "[1;2;3]" read alike).
// Input restores the stream's state flags as they were on entry, so a short
// or bad text does not show in the stream: components not read are 0 after
// a failed extraction, unchanged when none was tried.

#include "engine/foundation/math/Vector.h"

#include <iosfwd>

std::ostream& operator<<(std::ostream& out, const Vector3<float>& v);
std::ostream& operator<<(std::ostream& out, const Vector3<double>& v);

std::istream& operator>>(std::istream& in, Vector2<double>& v);
std::istream& operator>>(std::istream& in, Vector3<float>& v);
std::istream& operator>>(std::istream& in, Vector3<double>& v);
std::istream& operator>>(std::istream& in, Vector4<float>& v);
