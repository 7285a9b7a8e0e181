#pragma once
// The resource type under which the server sends an instance of T, and how
// the answer's bytes become one. Each instance type declares both next to
// itself: a specialisation of network_type_id, and either a
// deserialize(ByteBuffer&, T&) that argument lookup finds or a
// specialisation of InstanceDecoder.

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/foundation/util/Log.h"

#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>

namespace korvaneNet {

// Types without their own name have none on the server either: the empty
// type is then both requested and expected.
template <typename T> std::string network_type_id() {
  LOG_WARNING(1, "UNKNOWN_TYPE: " << typeid(T).name());
  return std::string();
}

template <typename T> struct InstanceDecoder {
  static bool decode(utils::ByteBuffer& data, T& instance) { return deserialize(data, instance); }
};

// The most bytes an answer of the type may hold, scrambled or unpacked; a
// larger one is refused before it is unpacked. A type may bound its own.
template <typename T> struct InstanceLimit {
  static constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
};

} // namespace korvaneNet
