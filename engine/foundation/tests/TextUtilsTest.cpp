/*
 * Checks the helpers for text encoding, paths, type names and strings, partly through tables of
 * inputs and expected results. Byte strings are built from numbers, so malformed UTF-8 can be
 * written down exactly. Decoding is checked by both the characters returned and the error lines
 * logged, while the type name cases also compare addresses, because a type has to keep one and the
 * same name string.
 */
#include "engine/foundation/util/PathUtils.h"
#include "engine/foundation/util/RTTIUtils.h"
#include "engine/foundation/util/StringUtils.h"
#include "engine/foundation/util/TextUtils.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <list>
#include <set>
#include <thread>

namespace {

using foundationtest::bytes;

struct Unprintable {};
// Fails without writing anything, which leads valToStr into its error path.
std::ostream& operator<<(std::ostream& out, const Unprintable&) {
  out.setstate(std::ios::failbit);
  return out;
}

namespace inner { template <typename T> struct Holder {}; }

} // namespace

TEST(TextUtils, Utf8ToUtf32Table) {
  struct Case { std::string input; std::vector<unsigned> expected; std::size_t errorLines; };
  // In a good sequence each byte after the first adds six bits: C3 A9 gives 3 * 64 + 0x29 = 0xE9.
  // The five- and six-byte forms are decoded too, so results can lie above 0x10FFFF. A sequence
  // cut short by x loses only its own bytes, and x is decoded as usual. The last input needs an
  // explicit length, since its zero byte would otherwise end the string.
  const Case cases[] = {
      {"abc", {'a', 'b', 'c'}, 0},
      {bytes({'a', 0x80, 'b'}), {'a'}, 1},             // stray continuation: stop
      {bytes({'a', 0xFE, 'b'}), {'a'}, 1},
      {bytes({'a', 0xC3, 'b'}), {'a', 'b'}, 1},        // cut short: drop, go on
      {bytes({'a', 0xC3}), {'a'}, 1},
      {bytes({0xC0, 0x80}), {}, 0},                    // multi-byte zero dropped
      {bytes({0xC3, 0xA9}), {0xE9}, 0},
      {bytes({0xE2, 0x82, 0xAC}), {0x20AC}, 0},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), {0x1F600}, 0},
      {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {0x200000}, 0},
      {bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), {0x7FFFFFFF}, 0},
      {bytes({0xE2, 0x82, 'x', 'y'}), {'x', 'y'}, 1},
      {std::string("a\0b", 3), {'a', 0, 'b'}, 0},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the error lines of earlier inputs out of the count.
    testsupport::LogCapture capture;
    EXPECT_EQ(convertUTF8ToUTF32(c.input), c.expected) << c.input;
    EXPECT_EQ(capture.count(" [e] Invalid UTF8 code point in '" + c.input + "'"), c.errorLines) << c.input;
  }
}

TEST(TextUtils, Latin1Conversions) {
  EXPECT_EQ(convertLatin1toUTF8(bytes({0xE9})), bytes({0xC3, 0xA9}));
  // Values from 0x80 up take two bytes: 0xFF splits into 3 and 0x3F, which gives C3 BF.
  EXPECT_EQ(convertLatin1toUTF8(bytes({'A', 0x80, 0xFF})), bytes({'A', 0xC2, 0x80, 0xC3, 0xBF}));
  EXPECT_EQ(convertUTF8ToLatin1(bytes({0xC3, 0xA9})), bytes({0xE9}));
  // The character 0x20AC doesn't fit into one byte and is dropped, with no substitute in its
  // place.
  EXPECT_EQ(convertUTF8ToLatin1(bytes({0xE2, 0x82, 0xAC})), "");
  EXPECT_EQ(convertUTF8ToLatin1(bytes({'x', 0xE2, 0x82, 0xAC, 'y'})), "xy");
  // The round trip covers all 256 byte values, including zero, so neither direction may treat the
  // text as zero-terminated.
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  EXPECT_EQ(convertUTF8ToLatin1(convertLatin1toUTF8(all)), all);
}

TEST(PathUtils, NormalizeAndExtension) {
  EXPECT_EQ(PathUtils::normalizePath("a\\b/c", true), "a/b/c/");
  EXPECT_EQ(PathUtils::normalizePath("a\\b/c", false), "a/b/c");
  // An empty path stays empty, as adding a slash would turn it into the root directory.
  EXPECT_EQ(PathUtils::normalizePath("", true), "");
  EXPECT_EQ(PathUtils::normalizePath("a/", true), "a/");
  // Only the separators are converted. Doubled slashes and dot segments stay as they are.
  EXPECT_EQ(PathUtils::normalizePath("a//./../b", false), "a//./../b");
  struct Case { const char* path; const char* withDot; const char* withoutDot; };
  // The last dot of the whole string counts, even one in a directory name. With no dot at all, the
  // form with a dot is "." and the other is empty.
  const Case cases[] = {
      {"x.tar.gz", ".gz", "gz"},
      {"README", ".", ""},
      {"dir.d/file", ".d/file", "d/file"},
      {"a.", ".", ""},
      {"", ".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathUtils::getFileExtension(c.path, false), c.withDot) << c.path;
    EXPECT_EQ(PathUtils::getFileExtension(c.path, true), c.withoutDot) << c.path;
  }
}

TEST(RttiUtils, TypeNames) {
  EXPECT_STREQ(RTTIUtils::getTypeName(typeid(int)), "int");
  EXPECT_STREQ(RTTIUtils::getTypeName(typeid(unsigned short)), "unsigned short int");
  EXPECT_STREQ(RTTIUtils::getTypeName(typeid(long double)), "long double");
  EXPECT_STREQ(RTTIUtils::getTypeName(typeid(void)), "void");
  // The __cxx11 namespace is particular to libstdc++, so this check ties the test to that library.
  EXPECT_STREQ(RTTIUtils::getTypeName(typeid(std::string)), "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >");
  const char* first = RTTIUtils::getTypeName(typeid(inner::Holder<int>));
  // For two char pointers this compares addresses, so the second call has to return the same
  // string and not an equal copy.
  EXPECT_EQ(RTTIUtils::getTypeName(typeid(inner::Holder<int>)), first);
  EXPECT_NE(std::string(first).find("Holder<int>"), std::string::npos) << first;
}

TEST(RttiUtils, ConcurrentFirstUseGivesOneName) {
  // Sized before the threads start and never resized. Each thread writes only its own slot, and
  // the slots are read after all joins, so no lock is needed.
  std::vector<const char*> seen(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&seen, t] { seen[t] = RTTIUtils::getTypeName(typeid(inner::Holder<double>)); });
  for (auto& t : threads)
    t.join();
  for (const char* p : seen)
    EXPECT_EQ(p, seen[0]);
}

TEST(StringUtils, TokenizeAppendsNonEmptyRuns) {
  // The entry already present must survive, because tokens are appended.
  std::vector<std::string> tokens{"keep"};
  StringUtils::tokenize(std::string(",,a,,b,"), ",", tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"keep", "a", "b"}));
  std::vector<std::string> none;
  StringUtils::tokenize(std::string(""), ",", none);
  // Each character of the separator string separates on its own, in any order.
  StringUtils::tokenize(std::string(",;,"), ";,", none);
  EXPECT_TRUE(none.empty());
  std::vector<std::string> mixed;
  StringUtils::tokenize(std::string("*.otf;*.ttf,x"), ";,", mixed);
  EXPECT_EQ(mixed, (std::vector<std::string>{"*.otf", "*.ttf", "x"}));
  // The same call also fills a set, where the repeated b is stored once.
  std::set<std::string> unique;
  StringUtils::tokenize(std::string("b,a,b"), ",", unique);
  EXPECT_EQ(unique, (std::set<std::string>{"a", "b"}));
}

TEST(StringUtils, ValToStr) {
  EXPECT_EQ(StringUtils::valToStr(42u), "42");
  EXPECT_EQ(StringUtils::valToStr(123456789012ul), "123456789012");
  try {
    StringUtils::valToStr(Unprintable());
    FAIL() << "no exception";
  } catch (const std::domain_error& e) {
    // The type name is looked up and not written out, because the type sits in an unnamed
    // namespace.
    const std::string expected = std::string("Value conversion of type \"") +
                                 RTTIUtils::getTypeName(typeid(Unprintable)) + "\" to a string faild!";
    EXPECT_EQ(e.what(), expected);
  }
}
