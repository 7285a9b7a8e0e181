// The content-file record and its binary form in track files.

#include "engine/server/XLContentFile.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sstream>
#include <string>

namespace {

using server_communication::XLContentFile;

// Taking ints allows values such as 0xFF without a narrowing error, and building the string byte
// by byte keeps zeros that would end a literal.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values)
    out.push_back(static_cast<char>(v));
  return out;
}

// Returns the record even when reading failed, and ok carries the stream's state afterwards.
// Callers have to look at ok before they trust the fields.
XLContentFile read(const std::string& data, bool& ok) {
  std::istringstream in(data);
  XLContentFile file;
  file.fromBinary(in);
  ok = static_cast<bool>(in);
  return file;
}

TEST(XLContentFile, VersionThreeBytes) {
  const XLContentFile file(7, "/x", "7", false);
  std::ostringstream out;
  file.toBinary(out);
  // Four 0xFF bytes mark a versioned record. Then come version 3 and file id 7, each in four bytes
  // with the lowest first, the quoted base path "/x", the quoted relative path "7" and the removed
  // flag.
  EXPECT_EQ(out.str(), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0, 0, 0, 0x07, 0, 0, 0, 0x22, 0x2F, 0x78, 0x22, 0x22,
                              0x37, 0x22, 0x00}));
  bool ok = false;
  const XLContentFile back = read(out.str(), ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(back, file);
  EXPECT_FALSE(back.removed);
}

TEST(XLContentFile, OlderVersions) {
  struct Case {
    std::string data;
    std::uint32_t fid;
    std::string base, relative;
    bool removed;
  };
  // Without the marker the first four bytes are the file id itself and only the relative path
  // follows, quoted or not. Version 2 adds the flag but has no base path. In the flag both a zero
  // byte and the character "0" mean false; "1" and byte 5 mean true.
  const Case cases[] = {
      {bytes({7, 0, 0, 0}) + "\"name.gpx\"", 7, "", "name.gpx", false},
      {bytes({7, 0, 0, 0}) + "  plain", 7, "", "plain", false},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 9, 0, 0, 0}) + "\"n\"1", 9, "", "n", true},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 9, 0, 0, 0}) + "\"n\"" + bytes({0}), 9, "", "n", false},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 9, 0, 0, 0}) + "\"n\"0", 9, "", "n", false},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 9, 0, 0, 0}) + "\"n\"" + bytes({5}), 9, "", "n", true},
      // Marker with a version below 2: no file id.
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}) + "\"n\"", 0, "", "n", false},
      // A later version reads as version 3.
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 3, 0, 0, 0}) + "\"/b\"\"r\"" + bytes({1}), 3, "/b", "r", true},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const XLContentFile file = read(c.data, ok);
    EXPECT_TRUE(ok) << c.relative;
    EXPECT_EQ(file.fid, c.fid) << c.relative;
    EXPECT_EQ(file.basePath.string(), c.base);
    EXPECT_EQ(file.relativePath.string(), c.relative);
    EXPECT_EQ(file.removed, c.removed) << c.relative;
  }
}

TEST(XLContentFile, QuotesAmpersandsAndTruncation) {
  const XLContentFile file(4, "/da\"ta & more", "a\"b&c d", true);
  std::ostringstream out;
  file.toBinary(out);
  // A quote inside a path is written with an ampersand before it, so the name starts on disk as
  // quote, a, ampersand, quote, b. Without the escape the inner quote would end the path early.
  EXPECT_NE(out.str().find(bytes({0x22, 0x61, 0x26, 0x22, 0x62})), std::string::npos);
  bool ok = false;
  const XLContentFile back = read(out.str(), ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(back, file);
  EXPECT_TRUE(back.removed);

  // Every cut of the record leaves the stream failed (the last byte is optional).
  for (std::size_t cut = 0; cut + 1 < out.str().size(); ++cut) {
    // The longest cut tried drops the flag and the closing quote before it. A record that lacks
    // only the flag still reads, which is why the loop stops one short.
    read(out.str().substr(0, cut), ok);
    EXPECT_FALSE(ok) << cut;
  }
}

TEST(XLContentFile, EqualityAndValidity) {
  // Equality ignores the removed flag, so code that cares about a removal has to compare it
  // separately.
  EXPECT_EQ(XLContentFile(1, "/a", "b", false), XLContentFile(1, "/a", "b", true));
  EXPECT_NE(XLContentFile(1, "/a", "b"), XLContentFile(2, "/a", "b"));
  EXPECT_NE(XLContentFile(1, "/a", "b"), XLContentFile(1, "/a", "c"));

  testsupport::TempDir dir;
  dir.write("images/5", "png");
  boost::filesystem::create_directories(dir / "images" / "folder");
  // Validity looks at the disk: the file must exist and must not be marked as removed. A folder of
  // that name does not count.
  EXPECT_TRUE(XLContentFile(5, dir / "images", "5").isValid());
  EXPECT_FALSE(XLContentFile(5, dir / "images", "5", true).isValid());
  EXPECT_FALSE(XLContentFile(6, dir / "images", "6").isValid());
  EXPECT_FALSE(XLContentFile(0, dir / "images", "folder").isValid());
}

} // namespace
