/*
 * Turns vectors into text and back by treating the address of x as the start of an array. The
 * public operators only choose the component count and, for output, the digits; the two templates
 * do the work.
 */
#include "engine/foundation/math/VectorIO.h"

#include <istream>
#include <ostream>

namespace {

template <typename T> std::ostream& writeComponents(std::ostream& out, const T* values, int count, int precision) {
  const std::streamsize previous = out.precision();
  out << "(";
  for (int i = 0; i < count; ++i) {
    out.precision(precision);
    out.setf(std::ios::fixed, std::ios::floatfield);
    if (i)
      out << ", ";
    out << values[i];
  }
  out << ")";
  out.precision(previous);
  return out;
}

// Reading "(1, 2" into three components sets x and y; the separator after y is missing, which
// fails the stream, so z is not tried and keeps its old value.
template <typename T> std::istream& readComponents(std::istream& in, T* values, int count) {
  const std::ios::iostate entry = in.rdstate();
  in.setf(std::ios::skipws);
  char separator;
  in >> separator;
  for (int i = 0; i < count; ++i) {
    in >> values[i];
    in >> separator;
  }
  in.clear(entry);
  return in;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Vector3<float>& v) { return writeComponents(out, &v.x, 3, 7); }
std::ostream& operator<<(std::ostream& out, const Vector3<double>& v) { return writeComponents(out, &v.x, 3, 15); }

std::istream& operator>>(std::istream& in, Vector2<double>& v) { return readComponents(in, &v.x, 2); }
std::istream& operator>>(std::istream& in, Vector3<float>& v) { return readComponents(in, &v.x, 3); }
std::istream& operator>>(std::istream& in, Vector3<double>& v) { return readComponents(in, &v.x, 3); }
std::istream& operator>>(std::istream& in, Vector4<float>& v) { return readComponents(in, &v.x, 4); }
