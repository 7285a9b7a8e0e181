/*
 * Converts single pixel components between float, 32-bit, 16-bit and byte values for five memory
 * layouts. In the base class a wide write steps down one width at a time to the byte form, and a
 * read climbs back up the same way with zeros in the low bits, so a layout need supply only the
 * byte pair. The three-float layout overrides each single-component form instead and goes through
 * float. The accessors work on the pixel under m_cursor, which has to be set before the first
 * call.
 */
#include "engine/image/PixelStorage.h"

#include <cstring>

namespace {

constexpr double kTwoPow32 = 4294967296.0;

// Scales by 2^32 and truncates, so 0.5 becomes 0x80000000, whose top byte is 128.
unsigned toUnitUInt(double f) {
  // Below 0 and NaN clamp to 0 rather than wrapping through an undefined cast.
  if (!(f > 0.0)) return 0;
  // 1.0 would scale to 2^32, one more than 32 bits can hold.
  if (f >= 1.0) return 0xFFFFFFFFu;
  double scaled = f * kTwoPow32;
  return scaled >= kTwoPow32 ? 0xFFFFFFFFu : static_cast<unsigned>(scaled);
}

// maxValue must fit T. The negated test also sends NaN to 0, and 127.5 truncates to 127.
template <typename T> T clampedTruncate(double v, double maxValue) {
  if (!(v > 0.0)) return 0;
  if (v >= maxValue) return static_cast<T>(maxValue);
  return static_cast<T>(v);
}

} // namespace

// Base conversions: every wider form funnels into the byte form.

void PixelStorage::set_component(unsigned index, float value) {
  // The argument's type picks the next narrower overload, and the call is virtual, so an override
  // at that width takes over from there.
  set_component(index, toUnitUInt(value));
}

void PixelStorage::set_component(unsigned index, unsigned int value) {
  set_component(index, static_cast<unsigned short>(value >> 16));
}

void PixelStorage::set_component(unsigned index, unsigned short value) {
  set_component(index, static_cast<unsigned char>(value >> 8));
}

void PixelStorage::get_component(unsigned index, float& value) {
  unsigned int v = 0;
  get_component(index, v);
  // A byte of 255 comes back as 255/256, about 0.996, not 1.0.
  value = static_cast<float>(v / kTwoPow32);
}

void PixelStorage::get_component(unsigned index, unsigned int& value) {
  unsigned short v = 0;
  get_component(index, v);
  // Widening first keeps the shift unsigned; a promoted int would overflow from 0x8000 up.
  value = static_cast<unsigned int>(v) << 16;
}

void PixelStorage::get_component(unsigned index, unsigned short& value) {
  unsigned char v = 0;
  get_component(index, v);
  value = static_cast<unsigned short>(v << 8);
}

// Elements go one by one through the virtual scalar form, so range checks stay with the layout and
// a count of 0 does nothing.
#define KORVANE_COMPONENT_ARRAYS(T)                                            \
  void PixelStorage::set_components(unsigned first, T* values, unsigned count) { \
    for (unsigned i = 0; i < count; ++i) set_component(first + i, values[i]);  \
  }                                                                            \
  void PixelStorage::get_components(unsigned first, T* values, unsigned count) { \
    for (unsigned i = 0; i < count; ++i) get_component(first + i, values[i]);  \
  }

KORVANE_COMPONENT_ARRAYS(float)
KORVANE_COMPONENT_ARRAYS(unsigned int)
KORVANE_COMPONENT_ARRAYS(unsigned short)
KORVANE_COMPONENT_ARRAYS(unsigned char)
#undef KORVANE_COMPONENT_ARRAYS

void Storage8::set_component(unsigned, unsigned char value) { *m_cursor = value; }
void Storage8::get_component(unsigned, unsigned char& value) { value = *m_cursor; }

namespace {
const uint16_t kKeepMask565[3] = {0x07FF, 0xF81F, 0xFFE0};
const uint16_t kFieldMask565[3] = {0xF800, 0x07E0, 0x001F};
const unsigned kShift565[3] = {11, 5, 0};
const unsigned kMax565[3] = {31, 63, 31};
} // namespace

void StorageI565::set_component(unsigned index, unsigned char value) {
  if (index > 2) return;
  uint16_t word;
  // memcpy allows a cursor at an odd address. The word is read first so that the other two fields
  // survive the write.
  std::memcpy(&word, m_cursor, 2);
  // Low bits are dropped: 8 becomes red field 1, and 255 becomes 31, or 63 in green.
  uint16_t field = index == 1 ? (value >> 2) : (value >> 3);
  word = static_cast<uint16_t>((word & kKeepMask565[index]) | (field << kShift565[index]));
  std::memcpy(m_cursor, &word, 2);
}

void StorageI565::get_component(unsigned index, unsigned char& value) {
  if (index > 2) {
    value = 0;
    return;
  }
  uint16_t word;
  std::memcpy(&word, m_cursor, 2);
  unsigned field = (word & kFieldMask565[index]) >> kShift565[index];
  // Exact integer form of field * 255 / max truncated: the products never
  // land close enough to an integer for single precision to differ.
  value = static_cast<unsigned char>(field * 255u / kMax565[index]);
}

void StorageI888::set_component(unsigned index, unsigned char value) {
  if (index < 3) m_cursor[index] = value;
}
void StorageI888::get_component(unsigned index, unsigned char& value) {
  // Alpha, index 3, reads as 0 here.
  value = index < 3 ? m_cursor[index] : 0;
}

void StorageI8888::set_component(unsigned index, unsigned char value) {
  if (index < 4) m_cursor[index] = value;
}
void StorageI8888::get_component(unsigned index, unsigned char& value) {
  value = index < 4 ? m_cursor[index] : 0;
}

namespace {
float* floatAt(unsigned char* cursor, unsigned index) {
  return reinterpret_cast<float*>(cursor) + index;
}
} // namespace

void StorageVector3f::set_component(unsigned index, float value) {
  // Stored unclamped; values outside 0 to 1 are limited only by the integer reads.
  if (index < 3) std::memcpy(floatAt(m_cursor, index), &value, sizeof value);
}
void StorageVector3f::set_component(unsigned index, unsigned int value) {
  set_component(index, static_cast<float>(value / kTwoPow32));
}
void StorageVector3f::set_component(unsigned index, unsigned short value) {
  set_component(index, static_cast<float>(value / 65535.0));
}
void StorageVector3f::set_component(unsigned index, unsigned char value) {
  set_component(index, static_cast<float>(value / 255.0));
}

void StorageVector3f::get_component(unsigned index, float& value) {
  value = 0.0f;
  if (index < 3) std::memcpy(&value, floatAt(m_cursor, index), sizeof value);
}
void StorageVector3f::get_component(unsigned index, unsigned int& value) {
  float f;
  get_component(index, f);
  value = toUnitUInt(f);
}
void StorageVector3f::get_component(unsigned index, unsigned short& value) {
  float f;
  get_component(index, f);
  value = clampedTruncate<unsigned short>(static_cast<double>(f) * 65535.0, 65535.0);
}
void StorageVector3f::get_component(unsigned index, unsigned char& value) {
  float f;
  get_component(index, f);
  value = clampedTruncate<unsigned char>(static_cast<double>(f) * 255.0, 255.0);
}
