#pragma once
// Request types and their item strings: one quadtree cell of one channel
// ('12 7 5 geometry'), and one shape blob of the shape table of contents
// (the shape number as 8 lowercase hex digits).

#include <cstdint>
#include <string>

namespace korvaneNet {

struct CellRequest {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t level = 0;
  std::string channel;
};

class ShapeTocDataRequest {
public:
  ShapeTocDataRequest() = default;
  explicit ShapeTocDataRequest(unsigned int shape) : m_shape(shape) {}
  unsigned int getRequestedShape() const { return m_shape; }

private:
  unsigned int m_shape = 0;
};

bool stringEncode(const CellRequest& request, std::string& out);
// Text after the fourth field is ignored.
bool stringDecode(const std::string& text, CellRequest& request);

bool stringEncode(const ShapeTocDataRequest& request, std::string& out);
// A hex number after optional white space; fails without a leading digit or
// beyond 32 bits.
bool stringDecode(const std::string& text, ShapeTocDataRequest& request);

// Raise std::runtime_error "error in <signature>" where the free functions
// answer false.
template <typename T> struct StringEncoding;

template <> struct StringEncoding<CellRequest> {
  static std::string encode(const CellRequest& request);
  static CellRequest decode(const std::string& text);
};

template <> struct StringEncoding<ShapeTocDataRequest> {
  static std::string encode(const ShapeTocDataRequest& request);
  static ShapeTocDataRequest decode(const std::string& text);
};

} // namespace korvaneNet
