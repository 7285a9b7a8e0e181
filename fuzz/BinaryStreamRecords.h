#pragma once
// The value kinds the binary_stream target reads, one opcode byte before
// each, and a record with binary members; the seed generator writes the
// same opcodes with the writing side of the stream forms.

#include "engine/foundation/util/BinaryStream.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace binary_stream_fuzz {

enum Op : std::uint8_t {
  OP_INT32,
  OP_DOUBLE,
  OP_STRING,
  OP_VECTOR_INT16,
  OP_VECTOR_STRING,
  OP_LIST_UINT32,
  OP_MAP_STRING_FLOATS,
  OP_NESTED_VECTOR,
  OP_BOOL,
  OP_VECTOR_BOOL,
  OP_ARRAY4,
  OP_RECORD,
  OP_MAP_RECORDS,
  OP_COUNT
};

struct Record {
  std::int32_t id = 0;
  std::string name;
  std::vector<double> values;

  void fromBinary(std::istream& in) {
    binarystream::read(in, id);
    binarystream::read(in, name);
    binarystream::read(in, values);
  }
  void toBinary(std::ostream& out) const {
    binarystream::write(out, id);
    binarystream::write(out, name);
    binarystream::write(out, values);
  }
};

} // namespace binary_stream_fuzz
