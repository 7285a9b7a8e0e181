// The shared pieces of the web clients: write function, lenient JSON parse,
// Base64 and MD5.

#include "engine/server/MD5.h"
#include "engine/server/WebHelpers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace server_communication;

// Gives two lowercase digits per byte, high half first: byte 212 yields 212 >> 4 = 13, "d", then
// 212 & 15 = 4, "4".
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes must be read as unsigned. Where char is signed, a byte of 128 or more would be
  // negative and the shift would index before the start of digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(WebHelpers, WriteFunctionAppendsEverything) {
  std::string target = "ab";
  char data[] = "cdef";
  // The length is the product of the two numbers, 2 * 2 = 4, and the data is appended to what the
  // target already holds. A zero in either place appends nothing and returns 0.
  EXPECT_EQ(writefunc(data, 2, 2, &target), 4u);
  EXPECT_EQ(target, "abcdef");
  EXPECT_EQ(writefunc(data, 0, 7, &target), 0u);
  EXPECT_EQ(writefunc(data, 3, 0, &target), 0u);
  EXPECT_EQ(target, "abcdef");
}

// Empty, truncated and invalid text all come back as a null value without an exception, so callers
// test for null. Comments and bare top-level values are accepted.
TEST(WebHelpers, ParseResponse) {
  EXPECT_TRUE(parseResponse("").isNull());
  EXPECT_TRUE(parseResponse("{\"a\":").isNull());
  EXPECT_TRUE(parseResponse("not json").isNull());
  EXPECT_EQ(parseResponse("1 // c").asInt(), 1);
  EXPECT_EQ(parseResponse("{\"a\": 2} /* note */")["a"].asInt(), 2);
  EXPECT_EQ(parseResponse("42").asInt(), 42);
  EXPECT_TRUE(parseResponse("[1,2]").isArray());
  EXPECT_EQ(parseResponse("\"text\"").asString(), "text");
}

TEST(WebHelpers, Base64) {
  struct Case {
    std::string in, out;
  };
  // Three bytes become four characters; one byte left over ends in "==" and two in "=". The last
  // row needs its explicit length, since the literal would otherwise stop at the zero byte. Its 24
  // bits split into 63, 63, 56 and 0, which gives "//4A".
  const Case cases[] = {{"", ""},
                        {"abc", "YWJj"},
                        {"abcd", "YWJjZA=="},
                        {"abcde", "YWJjZGU="},
                        {"f", "Zg=="},
                        {"foobar", "Zm9vYmFy"},
                        {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const Case& c : cases) {
    std::istringstream in(c.in);
    EXPECT_EQ(ToBase64(in), c.out) << c.in;
  }
  // Sixteen bytes are five groups of three plus one byte, so six groups of four characters: 24,
  // the last two of them padding.
  std::istringstream sixteen(std::string(16, '\x01'));
  const std::string encoded = ToBase64(sixteen);
  EXPECT_EQ(encoded.size(), 24u);
  EXPECT_EQ(encoded.substr(22), "==");

  // A stream already read to its end is rewound.
  std::istringstream read("abcd");
  std::string ignored;
  // The extraction runs into the end of the input and sets eofbit, after which a plain read would
  // deliver nothing.
  read >> ignored;
  EXPECT_TRUE(read.eof());
  EXPECT_EQ(ToBase64(read), "YWJjZA==");
}

TEST(MD5, Rfc1321Suite) {
  struct Case {
    std::string text, digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"}};
  for (const Case& c : cases) {
    MD5 md5(c.text);
    // The digest is 16 raw bytes, not text, which is why it goes through hex before the
    // comparison.
    EXPECT_EQ(md5.data().size(), 16u);
    EXPECT_EQ(hex(md5.data()), c.digest) << c.text;
  }
}

// Padding adds one byte and an eight-byte length. With 55 bytes that makes exactly 64, one block;
// 56 no longer fits and needs a second. At 64 the message fills its block and the padding takes
// one of its own.
TEST(MD5, BlockEdgesAndRepeatedFinalize) {
  // Lengths around the 56- and 64-byte edges of the padding.
  const struct {
    std::size_t length;
    const char* digest;
  } cases[] = {{55, "ef1772b6dff9a122358552954ad0df65"},
               {56, "3b0c8ac703f828b04c6c197006d17218"},
               {63, "b06521f39153d618550606be297466d5"},
               {64, "014842d480b571495a4a0363793f7367"},
               {65, "c743a45e0d2e6a95cb859adae0248435"}};
  for (const auto& c : cases)
    EXPECT_EQ(hex(MD5(std::string(c.length, 'a')).data()), c.digest) << c.length;

  MD5 md5("abc");
  const std::string first = md5.data();
  // The digest is already complete after construction. Finalizing again must not run the padding a
  // second time, which would change it.
  md5.finalize();
  EXPECT_EQ(md5.data(), first);
}

} // namespace
