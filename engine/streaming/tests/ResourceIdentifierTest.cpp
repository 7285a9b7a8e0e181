/*
 * Checks how resource names become 64-bit identifiers, cache paths and bytes, and how they are
 * read back. A cell request or shape request is parsed from text, packed into bit fields, and
 * scrambled with a fixed XOR value before it serves as a path or is written to a stream. Tables
 * hold accepted and refused inputs, including values just past the end of a field. Two ways of
 * failing are kept apart: fromType() answers with a null identifier, while the lower-level
 * functions throw, and errorOf() turns what they throw into text that can be compared. The last
 * test covers the header block of a terrain channel, which decodes only at its exact size.
 */
#include "engine/streaming/CellRequest.h"
#include "engine/streaming/ResourceIdentifier.h"

#include "engine/foundation/util/ByteBuffer.h"
#include "engine/geodata/georef/TerrainQuadtreeHeader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

using namespace korvaneNet;

namespace {

const char* const NULL_ERROR = "ResourceIdentifier::getIdentifier: identifier is NULL";

// Runs the function and gives back the message of its exception, or the marker "(no error)", which
// the tests also use to check that something was thrown at all.
template <typename F> std::string errorOf(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

} // namespace

TEST(CellRequest, StringForms) {
  CellRequest request{12, 7, 5, "geometry"};
  std::string text;
  ASSERT_TRUE(stringEncode(request, text));
  EXPECT_EQ(text, "12 7 5 geometry");

  // Blanks before and between the fields are skipped and text after the channel is ignored, but
  // all four fields must be present. 4294967295 is the largest 32-bit value; one more, or a minus
  // sign, is refused and not wrapped around.
  const struct {
    const char* text;
    bool ok;
    std::uint32_t x, y, level;
    const char* channel;
  } cases[] = {
      {"12 7 5 geometry", true, 12, 7, 5, "geometry"},
      {"  12   7 5 geometry trailing", true, 12, 7, 5, "geometry"},
      {"0 0 0 x", true, 0, 0, 0, "x"},
      {"4294967295 1 2 a", true, 4294967295u, 1, 2, "a"},
      {"12 7", false, 0, 0, 0, ""},
      {"12 7 5", false, 0, 0, 0, ""},
      {"12 7 5   ", false, 0, 0, 0, ""},
      {"-1 7 5 geometry", false, 0, 0, 0, ""},
      {"4294967296 7 5 geometry", false, 0, 0, 0, ""},
      {"a 7 5 geometry", false, 0, 0, 0, ""},
      {"", false, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    // Filled with other values first, so a field that decoding fails to set would show up.
    CellRequest decoded{9, 9, 9, "old"};
    EXPECT_EQ(stringDecode(c.text, decoded), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(decoded.x, c.x) << c.text;
      EXPECT_EQ(decoded.y, c.y) << c.text;
      EXPECT_EQ(decoded.level, c.level) << c.text;
      EXPECT_EQ(decoded.channel, c.channel) << c.text;
    }
  }
}

TEST(CellRequest, ShapeRequestStrings) {
  // Eight lower-case hex digits, padded with zeros: 255 is ff and becomes 000000ff.
  EXPECT_EQ(StringEncoding<ShapeTocDataRequest>::encode(ShapeTocDataRequest(255)), "000000ff");
  EXPECT_EQ(StringEncoding<ShapeTocDataRequest>::encode(ShapeTocDataRequest(0xDEADBEEF)), "deadbeef");
  // Reading is more lenient than writing: it skips the blank, accepts upper case and stops after
  // the number. 2A is 2 * 16 + 10 = 42.
  EXPECT_EQ(StringEncoding<ShapeTocDataRequest>::decode(" 2A rest").getRequestedShape(), 42u);
  // The message spells out the full signature of decode(), so a change to its name, parameter or
  // namespace changes this text.
  EXPECT_EQ(errorOf([] { StringEncoding<ShapeTocDataRequest>::decode("xyz"); }),
            "error in static T korvaneNet::StringEncoding<korvaneNet::ShapeTocDataRequest>::"
            "decode(const std::string &) [T = korvaneNet::ShapeTocDataRequest]");
  // Nine hex digits, the first value that no longer fits 32 bits.
  EXPECT_NE(errorOf([] { StringEncoding<ShapeTocDataRequest>::decode("100000000"); }), "(no error)");
  // rfind() with position 0 can match only at the start, so this checks the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(errorOf([] { StringEncoding<CellRequest>::decode("1 2"); }).rfind("error in ", 0), 0u);
}

TEST(ResourceIdentifier, IdentifierTable) {
  // A cell request sets bit 63 and holds x in bits 0 to 25, y from bit 26, the level from bit 52
  // and the channel from bit 57. For "5 3 4 geometry", 3 << 26 gives 0x0C000000, x adds 5, level 4
  // gives 0x0040000000000000, and channel 1 with the top bit gives the leading 0x82. A shape
  // request has type 1 from bit 48 and the shape number in the low 32 bits; "tocfile" is number 0,
  // so "00000000" reads back as "tocfile".
  const struct {
    const char* type;
    const char* item;
    std::uint64_t value;
    const char* canonical;
  } cases[] = {
      {"cell_request", "5 3 4 geometry", 0x824000000C000005ull, "5 3 4 geometry"},
      {"cell_request", "  12   7 5 geometry trailing", 0x825000001C00000Cull, "12 7 5 geometry"},
      {"cell_request", "67108863 67108863 31 lod_meshes", 0x89FFFFFFFFFFFFFFull,
       "67108863 67108863 31 lod_meshes"},
      {"cell_request", "0 0 0 texturemap2", 0x8600000000000000ull, "0 0 0 texturemap2"},
      {"shapetoc", "tocfile", 0x1000000000000ull, "tocfile"},
      {"shapetoc", "0000002a", 0x100000000002Aull, "0000002a"},
      {"shapetoc", "00000000", 0x1000000000000ull, "tocfile"},
      {"shapetoc", "FFFFFFFF", 0x10000FFFFFFFFull, "ffffffff"},
  };
  for (const auto& c : cases) {
    const ResourceIdentifier id = ResourceIdentifier::fromType(c.type, c.item);
    ASSERT_FALSE(id.isNull()) << c.item;
    EXPECT_EQ(id.getIdentifier(), c.value) << c.item;
    EXPECT_EQ(id.getType(), c.type);
    // The object keeps the item text exactly as given, whereas identifierToString() rebuilds it
    // from the number and so returns the canonical spelling.
    EXPECT_EQ(id.getItemId(), c.item);
    std::string type, item;
    ResourceIdentifier::identifierToString(c.value, type, item);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(item, c.canonical);
  }
}

TEST(ResourceIdentifier, CellFields) {
  const ResourceIdentifier id = ResourceIdentifier::fromType("cell_request", "5 3 4 texturemap");
  std::uint32_t x = 0, y = 0, level = 0, channel = 0;
  id.getCellRequestData(x, y, level, channel);
  EXPECT_EQ(x, 5u);
  EXPECT_EQ(y, 3u);
  EXPECT_EQ(level, 4u);
  // The channel comes back as its number, not its name; "texturemap" is 2.
  EXPECT_EQ(channel, 2u);
  EXPECT_TRUE(ResourceIdentifier::isCellRequest(id.getIdentifier()));
  const ResourceIdentifier toc = ResourceIdentifier::fromType("shapetoc", "tocfile");
  EXPECT_FALSE(ResourceIdentifier::isCellRequest(toc.getIdentifier()));
  EXPECT_EQ(errorOf([&] { toc.getCellRequestData(x, y, level, channel); }),
            "ResourceIdentifier::getCellRequestData: not a cell request");
}

TEST(ResourceIdentifier, InputsWithoutIdentifierGiveNull) {
  // fromType() does not throw for any of these. The types channel_list and persistent_resource
  // have no numeric form, so even a sensible item gives null. 67108864 is 2 to the power of 26 and
  // 32 is 2 to the power of 5, each the first value too large for its field.
  const struct {
    const char* type;
    const char* item;
  } cases[] = {
      {"cell_request", "12 7"},
      {"cell_request", "1 2 3 nosuchchannel"},
      {"channel_list", "anything"},
      {"persistent_resource", "file.dat"},
      {"shapetoc", "not hex"},
      {"", ""},
      // Fields beyond their bits would alias another cell's cache entry.
      {"cell_request", "67108864 0 0 geometry"},
      {"cell_request", "0 67108864 0 geometry"},
      {"cell_request", "0 0 32 geometry"},
  };
  for (const auto& c : cases) {
    const ResourceIdentifier id = ResourceIdentifier::fromType(c.type, c.item);
    EXPECT_TRUE(id.isNull()) << c.type << " " << c.item;
    EXPECT_EQ(id.getType(), "");
  }
}

TEST(ResourceIdentifier, ErrorMessages) {
  std::uint64_t out = 0;
  // The same kinds of input that fromType() answers with null make these functions throw.
  EXPECT_EQ(errorOf([&] { ResourceIdentifier::makeIdentifier("channel_list", "x", out); }),
            "unknown resource type: 'channel_list'");
  EXPECT_EQ(errorOf([&] { ResourceIdentifier::makeIdentifierCellRequest("12 7", out); }),
            "ResourceIdentifier: cannot interpret '12 7' as a cell request");
  EXPECT_EQ(errorOf([&] { ResourceIdentifier::makeIdentifierCellRequest("1 2 3 sky", out); }),
            "bimap<>: invalid key");
  std::string type, item;
  // Type 0, type 2 and the highest type that leaves bit 63 clear; a set bit 63 would make the
  // value a cell request.
  for (std::uint64_t value : {0ull, 2ull << 48, 0x7FFFull << 48}) {
    EXPECT_EQ(errorOf([&] { ResourceIdentifier::identifierToString(value, type, item); }),
              "ResourceIdentifier::identifierToString: unknown type identifier")
        << value;
  }
  // Channel index 5 is no channel.
  EXPECT_EQ(errorOf([&] { ResourceIdentifier::identifierToString(0x8A00000000000000ull, type, item); }),
            "bimap<>: invalid key");
}

TEST(ResourceIdentifier, NullIdentifierRefusesEverything) {
  const ResourceIdentifier id;
  EXPECT_TRUE(id.isNull());
  // Left uninitialised on purpose: the call below has to throw before these are used.
  std::uint32_t x, y, level, channel;
  std::ostringstream out;
  EXPECT_EQ(errorOf([&] { id.getIdentifier(); }), NULL_ERROR);
  EXPECT_EQ(errorOf([&] { id.getItemId(); }), NULL_ERROR);
  EXPECT_EQ(errorOf([&] { id.getPath(); }), NULL_ERROR);
  EXPECT_EQ(errorOf([&] { id.toBinary(out); }), NULL_ERROR);
  EXPECT_EQ(errorOf([&] { id.getCellRequestData(x, y, level, channel); }), NULL_ERROR);
  // The check for null comes before the first byte is written, so a refused identifier leaves the
  // stream untouched.
  EXPECT_TRUE(out.str().empty());
}

TEST(ResourceIdentifier, CachePath) {
  const ResourceIdentifier cell = ResourceIdentifier::fromType("cell_request", "5 3 4 geometry");
  // 0x824000000C000005 ^ 0x3e7fd0c11a6b5f92
  EXPECT_EQ(cell.getPath(), "bc3fd0c1/166b5f97");
  // The test covers small and large fields, because each path must keep its leading zeros and have
  // the same length: 8 digits, the slash and 8 digits.
  for (const char* item : {"0 0 0 geometry", "1 2 3 texturemap", "67108863 1 31 lod_meshes"}) {
    const std::string path = ResourceIdentifier::fromType("cell_request", item).getPath();
    ASSERT_EQ(path.size(), 17u);
    EXPECT_EQ(path[8], '/');
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i == 8)
        continue;
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(path[i])) &&
                  !std::isupper(static_cast<unsigned char>(path[i])))
          << path;
    }
  }
}

TEST(ResourceIdentifier, BinaryRoundTrip) {
  const ResourceIdentifier cell = ResourceIdentifier::fromType("cell_request", "  12 7 5 geometry");
  std::ostringstream out(std::ios::binary);
  cell.toBinary(out);
  const std::string bytes = out.str();
  ASSERT_EQ(bytes.size(), 8u);
  // Little-endian scrambled value.
  const std::uint64_t s = cell.getIdentifier() ^ 0x3e7fd0c11a6b5f92ull;
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(static_cast<unsigned char>(bytes[i]), (s >> (8 * i)) & 0xFF);

  ResourceIdentifier back;
  std::istringstream in(bytes, std::ios::binary);
  back.fromBinary(in);
  EXPECT_EQ(back.getIdentifier(), cell.getIdentifier());
  EXPECT_EQ(back.getType(), "cell_request");
  // Only the number is stored, so the two leading blanks of the original text are gone after
  // reading.
  EXPECT_EQ(back.getItemId(), "12 7 5 geometry");
}

TEST(ResourceIdentifier, FromBinaryKeepsOldContentsOnBadValues) {
  const ResourceIdentifier toc = ResourceIdentifier::fromType("shapetoc", "0000002a");
  // A value that cannot be decoded throws, while a stream that ends after 5 of the 8 bytes does
  // not. In both cases the object keeps what it held, so a caller cannot detect the short read
  // from an exception.
  const struct {
    const char* name;
    std::uint64_t value; // before scrambling
    bool throws;
    std::size_t length;
  } cases[] = {
      {"unknown type", 2ull << 48, true, 8},
      {"unknown channel", 0x8A00000000000000ull, true, 8},
      {"short", 0x1000000000000ull, false, 5},
  };
  for (const auto& c : cases) {
    // Scrambled by hand, because fromBinary() applies the same XOR to get the value back.
    const std::uint64_t s = c.value ^ 0x3e7fd0c11a6b5f92ull;
    std::string bytes;
    for (int i = 0; i < 8; ++i)
      bytes.push_back(static_cast<char>((s >> (8 * i)) & 0xFF));
    std::istringstream in(bytes.substr(0, c.length), std::ios::binary);
    ResourceIdentifier id = toc;
    EXPECT_EQ(errorOf([&] { id.fromBinary(in); }) != "(no error)", c.throws) << c.name;
    EXPECT_EQ(id.getIdentifier(), toc.getIdentifier()) << c.name;
    EXPECT_EQ(id.getType(), "shapetoc") << c.name;
    EXPECT_EQ(id.getItemId(), "0000002a") << c.name;
  }
}

TEST(ChannelHeader, OnlyOneWholeBlockDecodes) {
  // Empty, one byte short of 16384 and one byte past it.
  for (unsigned size : {0u, 16383u, 16385u}) {
    utils::ByteBuffer buffer(size);
    TerrainQuadtreeHeader header;
    // A marker value that shows whether a refused buffer has touched the header.
    header.patchSize = 77;
    EXPECT_FALSE(deserialize(buffer, header)) << size;
    EXPECT_EQ(header.patchSize, 77u);
  }
  TerrainQuadtreeHeader source;
  source.setChannelName("geometry");
  source.patchSize = 64;
  utils::ByteBuffer buffer = utils::ByteBuffer::copyOf(source.data(), TerrainQuadtreeHeader::BLOCK_SIZE);
  TerrainQuadtreeHeader header;
  ASSERT_TRUE(deserialize(buffer, header));
  EXPECT_EQ(std::memcmp(header.data(), source.data(), TerrainQuadtreeHeader::BLOCK_SIZE), 0);
}
