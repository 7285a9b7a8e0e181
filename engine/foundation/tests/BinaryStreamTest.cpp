/*
 * Fixes the byte format of the binarystream functions and their behaviour on damaged input. Values
 * are read back in the order they were written, since the bytes carry no type marks. Short input
 * and false lengths are tried too, the huge lengths on seekable streams and on PipeBuffer. The
 * free functions only leave the stream failed, where the wrappers throw std::runtime_error.
 */
#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/FourCC.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace bs = binarystream;

namespace {

using foundationtest::bytes;

// The bytes that write() produces for one value, to be compared with a literal list.
template <typename T> std::string form(const T& value) {
  std::ostringstream out;
  bs::write(out, value);
  return out.str();
}

// A type that brings its own toBinary and fromBinary. Both must go through the members in the same
// order, as nothing in the bytes tells them apart.
struct Record {
  std::uint16_t a = 0;
  std::string b;
  void toBinary(std::ostream& out) const {
    bs::write(out, a);
    bs::write(out, b);
  }
  void fromBinary(std::istream& in) {
    bs::read(in, a);
    bs::read(in, b);
  }
  bool operator==(const Record& o) const { return a == o.a && b == o.b; }
};

// A stream buffer that cannot seek, as a pipe or socket would be.
class PipeBuffer : public std::streambuf {
public:
  explicit PipeBuffer(std::string data) : m_data(std::move(data)) {
    // Sets up the read area only. The inherited seek functions report failure, so a reader can't
    // find out how many bytes are left.
    setg(&m_data[0], &m_data[0], &m_data[0] + m_data.size());
  }
private:
  std::string m_data;
};

} // namespace

TEST(BinaryStream, FormsTable) {
  // Lengths and counts are 32-bit, low byte first, and stand before the content; an empty string
  // is just its zero length.
  EXPECT_EQ(form(std::string()), bytes({0, 0, 0, 0}));
  // The explicit 3 is needed, since the literal would otherwise end at the zero byte.
  EXPECT_EQ(form(std::string("a\0b", 3)), bytes({3, 0, 0, 0, 'a', 0, 'b'}));
  EXPECT_EQ(form(std::uint32_t(0x01020304)), bytes({4, 3, 2, 1}));
  // In 16 bits -2 is 0xfffe, so the low byte 0xfe comes first.
  EXPECT_EQ(form(std::int16_t(-2)), bytes({0xfe, 0xff}));
  EXPECT_EQ(form(1.0f), bytes({0, 0, 0x80, 0x3f}));
  EXPECT_EQ(form(std::vector<std::uint16_t>{1, 2}), bytes({2, 0, 0, 0, 1, 0, 2, 0}));
  EXPECT_EQ(form(std::list<std::string>{"x"}), bytes({1, 0, 0, 0, 1, 0, 0, 0, 'x'}));
  // Count 1, the one-byte key 7, then the four-byte length of the empty string.
  EXPECT_EQ(form(std::map<std::uint8_t, std::string>{{7, ""}}), bytes({1, 0, 0, 0, 7, 0, 0, 0, 0}));
  // A record adds no length or padding of its own: two bytes for 5, then length 1 and 'q'.
  EXPECT_EQ(form(Record{5, "q"}), bytes({5, 0, 1, 0, 0, 0, 'q'}));
  std::ostringstream out;
  const std::uint8_t id[3] = {9, 8, 7};
  // A fixed array is written without a count, so the reader has to know its size.
  bs::writeArray(out, id);
  EXPECT_EQ(out.str(), bytes({9, 8, 7}));
}

TEST(BinaryStream, FourCharacterCodes) {
  // The code holds 'T' in its highest byte, so writing it low byte first turns the text round.
  EXPECT_EQ(form(utils::makeFourCC("TOC1")), "1COT");
  // Missing characters leave zeros in the low bytes: 'A' is 0x41 and 'B' is 0x42.
  EXPECT_EQ(utils::makeFourCC("AB"), 0x41420000u);
  EXPECT_EQ(utils::makeFourCC(""), 0u);
  EXPECT_EQ(utils::makeFourCC("ABCDEF"), utils::makeFourCC('A', 'B', 'C', 'D'));
  // Bytes from 0x80 up keep their value even where char is signed; 'x' and 'y' are 0x78 and 0x79.
  EXPECT_EQ(utils::makeFourCC("\xff\x80xy"), 0xff807879u);
  const char* texts[] = {"TOC1", "abcd", "\x01\x02\x03\x04", "zzzz"};
  for (const char* t : texts)
    EXPECT_EQ(utils::makeFourCC(t), utils::makeFourCC(t[0], t[1], t[2], t[3])) << t;
  static_assert(utils::makeFourCC("TOC1") == 0x544f4331u, "usable at compile time");
}

TEST(BinaryStream, RoundTrips) {
  std::stringstream io;
  // The length 4 keeps both zero bytes in the string, which would otherwise be just "x".
  const std::string nul("x\0y\0", 4);
  const std::vector<std::string> strings{"", "one", nul};
  const std::list<double> doubles{1.5, -2.25};
  const std::map<std::string, std::vector<std::int32_t>> nested{{"a", {1, -1}}, {"b", {}}};
  const std::vector<Record> records{{1, "r1"}, {2, ""}};
  const std::vector<bool> flags{true, false, true};
  std::uint8_t id[16];
  for (int i = 0; i < 16; ++i)
    id[i] = static_cast<std::uint8_t>(i * 7);
  bs::write(io, std::string());
  bs::write(io, nul);
  bs::write(io, strings);
  bs::write(io, doubles);
  bs::write(io, nested);
  bs::write(io, records);
  bs::write(io, flags);
  bs::writeArray(io, id);

  // Several targets start with other content, so the comparisons also show that reading replaces
  // it.
  std::string empty("junk"), s;
  std::vector<std::string> strings2{"old"};
  std::list<double> doubles2{9};
  std::map<std::string, std::vector<std::int32_t>> nested2{{"z", {}}};
  std::vector<Record> records2;
  std::vector<bool> flags2;
  std::uint8_t id2[16] = {};
  bs::read(io, empty);
  bs::read(io, s);
  bs::read(io, strings2);
  bs::read(io, doubles2);
  bs::read(io, nested2);
  bs::read(io, records2);
  bs::read(io, flags2);
  bs::readArray(io, id2);
  ASSERT_TRUE(io);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(s, nul);
  EXPECT_EQ(strings2, strings); // replaced, not appended
  EXPECT_EQ(doubles2, doubles);
  EXPECT_EQ(nested2, nested);
  EXPECT_EQ(records2, records);
  EXPECT_EQ(flags2, flags);
  EXPECT_EQ(std::memcmp(id, id2, 16), 0);
}

TEST(BinaryStream, RepeatedMapKeyKeepsLastValue) {
  // Two entries: key 1 with value 10, then key 1 again with value 20.
  std::istringstream in(bytes({2, 0, 0, 0, 1, 10, 1, 20}));
  std::map<std::uint8_t, std::uint8_t> m;
  bs::read(in, m);
  ASSERT_TRUE(in);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[1], 20);
}

TEST(BinaryStream, ShortInputLeavesStreamFailedWithoutThrowing) {
  const std::string cases[] = {
      bytes({1, 0}),                         // count cut short
      bytes({5, 0, 0, 0, 1, 0, 0, 0, 2}),    // vector of 5 u32 holding 2
      bytes({2, 0, 0, 0, 1, 0, 0, 0, 'a'}),  // second string missing
  };
  {
    std::istringstream in(cases[0]);
    std::vector<std::uint32_t> v;
    EXPECT_NO_THROW(bs::read(in, v));
    EXPECT_TRUE(in.fail());
  }
  {
    // Five elements need 20 bytes, but only 5 follow the count: one whole element and the first
    // byte of the next.
    std::istringstream in(cases[1]);
    std::vector<std::uint32_t> v;
    bs::read(in, v);
    EXPECT_TRUE(in.fail());
  }
  {
    std::istringstream in(cases[2]);
    std::vector<std::string> v;
    bs::read(in, v);
    EXPECT_TRUE(in.fail());
  }
}

TEST(BinaryStream, HugeLengthsFailWithoutTakingTheMemory) {
  // 0xFFFFFFFF announced, 6 bytes present: seekable and pipe-like streams.
  const std::string data = bytes({0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4, 5, 6});
  {
    std::istringstream in(data);
    std::string s;
    bs::read(in, s);
    EXPECT_TRUE(in.fail());
    // Stays under 1 MiB although the length announces nearly 4 GiB.
    EXPECT_LT(s.capacity(), 1u << 20);
  }
  {
    PipeBuffer pipe(data);
    std::istream in(&pipe);
    std::string s;
    bs::read(in, s);
    EXPECT_TRUE(in.fail());
    // A pipe can't tell its length beforehand, so some memory may be taken before the bytes run
    // out; the bound allows 2 MiB.
    EXPECT_LE(s.capacity(), 2u << 20);
  }
  {
    std::istringstream in(data);
    std::vector<std::uint64_t> v;
    bs::read(in, v);
    EXPECT_TRUE(in.fail());
    // On a seekable stream the count is refused before any element gets memory.
    EXPECT_EQ(v.capacity(), 0u);
  }
  {
    PipeBuffer pipe(data);
    std::istream in(&pipe);
    std::vector<std::uint64_t> v;
    bs::read(in, v);
    EXPECT_TRUE(in.fail());
    // In bytes, as an element takes 8: 1 MiB is 131072 elements, not the 4294967295 announced.
    EXPECT_LE(v.capacity() * sizeof(std::uint64_t), 1u << 20);
  }
  {
    // Past the count, the first key would claim 0x04030201 bytes with only two left.
    std::istringstream in(data);
    std::map<std::string, std::string> m;
    bs::read(in, m);
    EXPECT_TRUE(in.fail());
  }
  {
    PipeBuffer pipe(data);
    std::istream in(&pipe);
    std::vector<Record> v;
    bs::read(in, v);
    EXPECT_TRUE(in.fail());
  }
  {
    bs::IStreamWrapper wrapper(new std::istringstream(data));
    try {
      wrapper.read<std::string>();
      // Reached only when read() didn't throw; FAIL() also leaves the test.
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "IStreamWrapper::read: error during input");
    }
  }
}

TEST(BinaryStream, LongStringsWithinTheStreamStillRead) {
  // The counterpart to the huge lengths: long data that is really there must come through whole,
  // from a pipe as well as from a seekable stream.
  const std::string big(300000, 'k');
  std::stringstream io;
  bs::write(io, big);
  std::string back;
  bs::read(io, back);
  EXPECT_TRUE(io);
  EXPECT_EQ(back, big);
  PipeBuffer pipe(form(big));
  std::istream in(&pipe);
  std::string piped;
  bs::read(in, piped);
  EXPECT_TRUE(in);
  EXPECT_EQ(piped, big);
  std::vector<std::uint32_t> many(100000, 7);
  PipeBuffer pipe2(form(many));
  std::istream in2(&pipe2);
  std::vector<std::uint32_t> back2;
  bs::read(in2, back2);
  EXPECT_TRUE(in2);
  EXPECT_EQ(back2, many);
}

TEST(BinaryStreamWrapper, FileRoundTripAndSeek) {
  testsupport::TempDir dir;
  const auto path = dir / "f.bin";
  {
    // The wrappers live in an inner scope so that the file is closed, and its buffered bytes
    // written, before it is opened for reading.
    bs::OStreamWrapper out(path);
    bs::OStreamWrapper copy = out; // copies share the stream
    out.write(std::uint32_t(0)).write(std::string("abc"));
    copy.write(std::vector<std::int16_t>{-1, 2});
    // Goes back over the zero written first. The new value has the same four bytes, so the string
    // behind it stays intact.
    out.seek(0).write(std::uint32_t(0xdeadbeef));
  }
  bs::IStreamWrapper in(path);
  EXPECT_EQ(in.read<std::uint32_t>(), 0xdeadbeefu);
  EXPECT_EQ(in.read<std::string>(), "abc");
  EXPECT_EQ((in.read<std::vector<std::int16_t>>()), (std::vector<std::int16_t>{-1, 2}));
  // End of file after every byte was read is no failure; reading past it is.
  EXPECT_THROW(in.read<std::uint8_t>(), std::runtime_error);
}

TEST(BinaryStreamWrapper, TruncatedContainerThrowsReadError) {
  // Five elements are announced and two are present.
  bs::IStreamWrapper in(new std::istringstream(bytes({5, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})));
  try {
    in.read<std::vector<std::uint32_t>>();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "IStreamWrapper::read: error during input");
  }
}

TEST(BinaryStreamWrapper, OpenFailuresThrow) {
  testsupport::TempDir dir;
  try {
    bs::IStreamWrapper in(dir / "missing.bin");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "IStreamWrapper: error opening file stream");
  }
  try {
    // The folder "no" doesn't exist and isn't made on opening, so the file can't be created.
    bs::OStreamWrapper out(dir / "no" / "folder.bin");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "OStreamWrapper: error opening file stream");
  }
}

TEST(BinaryStreamWrapper, WriteToFailedStreamThrows) {
  auto* stream = new std::ostringstream;
  // The failure is set by hand, because a string stream would take the one byte without trouble.
  stream->setstate(std::ios::badbit);
  bs::OStreamWrapper out(stream);
  try {
    out.write(std::uint8_t(1));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "OStreamWrapper::write: error during output");
  }
}

TEST(BinaryStream, AnyNonZeroByteReadsAsTrue) {
  // A bool must hold the byte 0 or 1 whatever the file says.
  const struct {
    int byte;
    bool expected;
  } cases[] = {{0, false}, {1, true}, {2, true}, {0x80, true}, {0xff, true}};
  // Looks at the stored byte itself: comparing two bools may not show that one of them holds a 2.
  auto representation = [](bool b) {
    unsigned char byte = 0xaa;
    std::memcpy(&byte, &b, 1);
    return static_cast<int>(byte);
  };
  for (const auto& c : cases) {
    std::istringstream in(bytes({c.byte}));
    // Starts as the opposite of the expected value, so a read that stores nothing is noticed.
    bool b = !c.expected;
    bs::read(in, b);
    ASSERT_TRUE(in) << c.byte;
    EXPECT_EQ(representation(b), c.expected ? 1 : 0) << c.byte;

    bs::IStreamWrapper wrapper(new std::istringstream(bytes({c.byte})));
    EXPECT_EQ(representation(wrapper.read<bool>()), c.expected ? 1 : 0) << c.byte;

    // Count 2, a zero byte, then the byte under test. A vector<bool> has no real bool elements to
    // read into, so it is checked separately.
    std::istringstream list(bytes({2, 0, 0, 0, 0, c.byte}));
    std::vector<bool> flags;
    bs::read(list, flags);
    ASSERT_TRUE(list) << c.byte;
    EXPECT_EQ(flags, (std::vector<bool>{false, c.expected})) << c.byte;
  }
  // A missing byte leaves the value as it was and fails the stream.
  std::istringstream empty;
  bool untouched = true;
  bs::read(empty, untouched);
  EXPECT_TRUE(empty.fail());
  EXPECT_EQ(representation(untouched), 1);
}
