/*
 * Checks the path from INI text to an enciphered file and back: an identification line is put
 * before the text, zlib packs it behind a four-byte length, and the scrambler garbles the result;
 * loading undoes these steps in reverse and then parses the text. The scrambler table and the
 * decompressor hook are process-wide, so a test that loads a scrambled file switches the table on
 * itself, and the one that removes the hook puts it back. Refused files must leave the store as it
 * was.
 */
#include "engine/foundation/ini/EncipheredIni.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniCompression.h"
#include "engine/foundation/util/NdCrypt.h"
#include "engine/foundation/tests/FoundationTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using Params = std::map<std::string, std::string>;

namespace {

// The length argument works both ways: it goes into compressZLib as the plain size, comes out as
// the packed size, which decompressZLib takes, and ends as the plain size again. Both calls return
// arrays that the caller must free, hence the unique_ptr to an array.
std::string roundTrip(const std::string& input) {
  unsigned int length = static_cast<unsigned int>(input.size());
  std::unique_ptr<unsigned char[]> packed(compressZLib(reinterpret_cast<const unsigned char*>(input.data()), length));
  std::unique_ptr<unsigned char[]> plain(decompressZLib(packed.get(), length));
  return std::string(reinterpret_cast<const char*>(plain.get()), length);
}

using foundationtest::CountingStore;

// A store with a known state, to see that refused files leave it untouched.
void fill(INIFile& store) {
  // Section S is named by the files loaded after this and T is not, so a load that replaces only
  // named sections drops the first key and keeps the second.
  store.setString("S/OLD", "1");
  store.setString("T/K", "7");
}

} // namespace

TEST(IniCompression, RoundTripsAndLayout) {
  for (const std::string& input : {std::string(), std::string("x"), std::string(100000, 'a'),
                                   std::string("KORVANEVIS\n[S]\nA=1\n\0\xff", 20)})
    EXPECT_EQ(roundTrip(input), input);
  const std::string text = "hello hello hello";
  unsigned int length = static_cast<unsigned int>(text.size());
  std::unique_ptr<unsigned char[]> packed(compressZLib(reinterpret_cast<const unsigned char*>(text.data()), length));
  // Shifts build the number whatever the host's byte order; a 20-byte stream would have the header
  // 0, 0, 0, 20 and a total length of 24.
  const unsigned stream = (unsigned(packed[0]) << 24) | (unsigned(packed[1]) << 16) | (unsigned(packed[2]) << 8) |
                          unsigned(packed[3]);
  EXPECT_EQ(stream + 4, length); // big-endian length of the zlib stream
  EXPECT_EQ(packed[4], 0x78);    // zlib header, 32 KiB window
  // The reader does not look at the header bytes.
  packed[0] = packed[1] = packed[2] = packed[3] = 0xAB;
  std::unique_ptr<unsigned char[]> plain(decompressZLib(packed.get(), length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.get()), length), text);
}

TEST(IniCompression, BadInputThrows) {
  const std::string good = [] {
    const std::string text(5000, 'q');
    unsigned int length = static_cast<unsigned int>(text.size());
    std::unique_ptr<unsigned char[]> packed(compressZLib(reinterpret_cast<const unsigned char*>(text.data()), length));
    return std::string(reinterpret_cast<const char*>(packed.get()), length);
  }();
  std::mt19937 random(7);
  std::string noise(300, '\0');
  for (auto& c : noise)
    c = static_cast<char>(random());
  const std::string cases[] = {
      "",                             // shorter than the header
      "abc",
      "\0\0\0\0",                     // header only
      good.substr(0, good.size() - 5), // truncated stream
      noise,
  };
  for (const auto& input : cases) {
    std::string copy = input;
    unsigned int length = static_cast<unsigned int>(copy.size());
    EXPECT_THROW(decompressZLib(reinterpret_cast<const unsigned char*>(copy.data()), length), ZLibError)
        << input.size();
  }
}

TEST(IniEnciphered, EncipherMatchesTheScramblerAndDeciphers) {
  const std::string text = "[S]\nB=2\nA=1";
  const std::string bytes = enciphered_ini::encipher(text);
  EXPECT_EQ(enciphered_ini::decipher(bytes), text);
  EXPECT_EQ(enciphered_ini::decipher(enciphered_ini::encipher(text, "OWN"), "OWN"), text);
  // The identification is part of the packed text, so a wrong one throws even though the bytes
  // themselves unpack without error.
  EXPECT_THROW(enciphered_ini::decipher(bytes, "OWN"), std::runtime_error);
  // Unscrambled with the INI key through the table, it is a compressed buffer.
  ndCrypt::enableEncryption();
  std::string copy = bytes;
  // Works in place and keeps the size, which is why a copy is unscrambled and its size then serves
  // as the packed length.
  ndCrypt::decryptUCHAR_P(reinterpret_cast<unsigned char*>(&copy[0]), static_cast<unsigned>(copy.size()), 0x5e3c7a91u);
  unsigned int length = static_cast<unsigned int>(copy.size());
  std::unique_ptr<unsigned char[]> plain(decompressZLib(reinterpret_cast<const unsigned char*>(copy.data()), length));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.get()), length), "KORVANEVIS\n" + text);
}

TEST(IniEnciphered, LoadReplacesNamedSectionsOnly) {
  ndCrypt::enableEncryption();
  testsupport::TempDir dir;
  const auto file = dir.write("config.cfg", enciphered_ini::encipher("[S]\nB=2\n[GLOBAL]\nA=1"));
  CountingStore store;
  fill(store);
  ASSERT_TRUE(store.loadINI(file.string(), true, ""));
  // S/OLD is gone because the file names S, T/K survives, and A under [GLOBAL] becomes a plain key
  // without a prefix.
  EXPECT_EQ(store.getParameters(), (Params{{"S/B", "2"}, {"A", "1"}, {"T/K", "7"}}));
  // The set of sections replaced so far matters only during a load and is empty again afterwards.
  EXPECT_TRUE(store.getLoadedSections().empty());
  EXPECT_EQ(store.loadedCalls, 1);
}

TEST(IniEnciphered, OwnIdentificationLine) {
  ndCrypt::enableEncryption();
  testsupport::TempDir dir;
  const auto file = dir.write("own.cfg", enciphered_ini::encipher("K=v", "MINE"));
  INIFile store;
  EXPECT_TRUE(store.loadEncrypted(file.string(), "MINE", false));
  EXPECT_EQ(store.getString("K"), "v");
  EXPECT_FALSE(store.loadEncrypted(file.string(), "", false));
}

TEST(IniEnciphered, IncludesInsideNamePlainFiles) {
  ndCrypt::enableEncryption();
  testsupport::TempDir dir;
  dir.write("plain.ini", "[S]\nINC=1\n");
  // An included file starts outside any section, so plain.ini needs its own [S] header; B after
  // the directive still belongs to the S of the enciphered text.
  const auto file = dir.write("c.cfg", enciphered_ini::encipher("[S]\nA=1\n#!include plain.ini\nB=2"));
  INIFile store;
  fill(store);
  ASSERT_TRUE(store.loadEncrypted(file.string(), "", true));
  EXPECT_EQ(store.getParameters(), (Params{{"S/A", "1"}, {"S/INC", "1"}, {"S/B", "2"}, {"T/K", "7"}}));
}

TEST(IniEnciphered, BadFilesAreRefusedAndLeaveTheStoreAsItWas) {
  ndCrypt::enableEncryption();
  testsupport::TempDir dir;
  std::mt19937 random(11);
  std::string noise(500, '\0');
  for (auto& c : noise)
    c = static_cast<char>(random());
  const std::string good = enciphered_ini::encipher("[S]\nB=2");
  struct Case { const char* name; std::string bytes; const char* reason; };
  // The identification is compared exactly, so a stray carriage return or other letter case is
  // refused. Plain text fails earlier: unscrambling garbles it, and zlib rejects it before its
  // identification line can count.
  const Case cases[] = {
      {"carriage return after the identification", enciphered_ini::encipher("[S]\nB=2", "KORVANEVIS\r"),
       "identification line does not match"},
      {"other case", enciphered_ini::encipher("[S]\nB=2", "korvanevis"), "identification line does not match"},
      {"three bytes", "abc", "shorter than its header"},
      {"empty", "", "shorter than its header"},
      {"truncated", good.substr(0, good.size() - 3), "zlib error"},
      {"random bytes", noise, "zlib error"},
      {"plain text", "KORVANEVIS\n[S]\nB=2\n", "zlib error"},
  };
  for (const auto& c : cases) {
    const auto file = dir.write("bad.cfg", c.bytes);
    CountingStore store;
    fill(store);
    const Params before = store.getParameters();
    testsupport::LogCapture capture;
    // Starts as true so that a throwing call, which never assigns it, also fails the check for
    // false below.
    bool loaded = true;
    EXPECT_NO_THROW(loaded = store.loadINI(file.string(), true, "")) << c.name;
    const std::size_t lines = capture.count(" [e] Refusing enciphered INI file '" + file.string() + "': " + c.reason);
    EXPECT_FALSE(loaded) << c.name;
    EXPECT_EQ(lines, 1u) << c.name;
    EXPECT_EQ(store.getParameters(), before) << c.name;
    EXPECT_EQ(store.loadedCalls, 0) << c.name;
    EXPECT_TRUE(store.getLoadedSections().empty()) << c.name;
  }
}

// A missing file gives false just as a damaged one does, but without an error line.
TEST(IniEnciphered, MissingFileIsFalseQuietly) {
  testsupport::TempDir dir;
  INIFile store;
  testsupport::LogCapture capture;
  EXPECT_FALSE(store.loadEncrypted((dir / "none.cfg").string(), "", true));
  EXPECT_TRUE(capture.errLines().empty());
}

TEST(IniEnciphered, BeforeTheScramblerIsOnFilesAreReadUnscrambled) {
  // ctest runs each case in a fresh process; a whole-binary run may already
  // have switched the table on.
  if (ndCrypt::encryptUCHAR_P.get() == &ndCrypt::encryptUCHAR_P_impl)
    GTEST_SKIP() << "scrambler already enabled in this process";
  testsupport::TempDir dir;
  const std::string text = "KORVANEVIS\nK=v";
  unsigned int length = static_cast<unsigned int>(text.size());
  // Packed but not scrambled, so it can be read only while the table is still off.
  std::unique_ptr<unsigned char[]> packed(compressZLib(reinterpret_cast<const unsigned char*>(text.data()), length));
  const auto file = dir.write("unscrambled.cfg", std::string(reinterpret_cast<char*>(packed.get()), length));
  INIFile store;
  EXPECT_TRUE(store.loadEncrypted(file.string(), "", true));
  EXPECT_EQ(store.getString("K"), "v");
  ndCrypt::enableEncryption(); // now the same file is garbled and refused
  testsupport::LogCapture capture;
  EXPECT_FALSE(store.loadEncrypted(file.string(), "", true));
}

TEST(IniEnciphered, WithoutDecompressorTheBytesAreTheText) {
  testsupport::TempDir dir;
  INIFile store;
  // The hook is shared by the whole process; with null in it, the unscrambled bytes go to the
  // parser without unpacking.
  INIFile::decompress.store(nullptr);
  std::string bytes = "KORVANEVIS\nK=v";
  // Calls the implementation directly, which scrambles whether or not the table has been switched
  // on yet.
  ndCrypt::encryptUCHAR_P_impl(reinterpret_cast<unsigned char*>(&bytes[0]), static_cast<unsigned>(bytes.size()),
                               enciphered_ini::kIniScrambleKey);
  ndCrypt::enableEncryption();
  const auto file = dir.write("raw.cfg", bytes);
  const bool loaded = store.loadEncrypted(file.string(), "", true);
  // Put back before the checks, with the outcome held in a local, so that later tests can unpack
  // again.
  INIFile::decompress.store(decompressZLib);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(store.getString("K"), "v");
}
