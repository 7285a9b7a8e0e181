/*
 * Checks the list of persistent files in its two byte forms, its lookups and updates, and the
 * configuration that filters it. The small helpers turn lists into bytes, name vectors or error
 * texts, so that each expectation compares whole values. Much depends on one piece of state,
 * whether the list is sorted: add() and loading leave the order alone, while contains() sorts the
 * list as a side effect. Several tests therefore rely on the order of their calls, and a lookup
 * moved to another place can change the names expected after it.
 */
#include "engine/streaming/cache/PersistentResourceList.h"

#include "engine/streaming/NetworkTranslator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace korvaneNet;
typedef PersistentResourceList::Entry Entry;

namespace {

std::string binaryOf(const PersistentResourceList& list) {
  std::ostringstream out;
  list.toBinary(out);
  return out.str();
}

// Returns the text of the exception, or a marker when reading succeeds. Only std::runtime_error is
// caught, so an exception of another kind, such as a failed allocation, fails the test.
std::string readError(const std::string& bytes) {
  PersistentResourceList list;
  std::istringstream in(bytes);
  try {
    list.fromBinary(in);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

PersistentResourceList listOf(std::initializer_list<Entry> entries) {
  PersistentResourceList list;
  for (const Entry& e : entries)
    list.add(e);
  return list;
}

// Lists the names in stored order and does not sort, so it can show whether an operation kept or
// changed the order.
std::vector<std::string> names(const PersistentResourceList& list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list.getEntryCount(); ++i)
    out.push_back(list.getEntryName(i));
  return out;
}

} // namespace

TEST(PersistentResourceList, BinaryForm) {
  EXPECT_EQ(binaryOf(PersistentResourceList()), std::string("\x79\x56\x34\x12\0\0\0\0", 8));
  const std::string one = binaryOf(listOf({Entry("a", 1, 2)}));
  // 21 bytes: 4 of magic, 4 of count, 4 of name length, 1 of name, 4 of checksum and 4 of size,
  // with the numbers in little-endian order. The explicit length is needed because the text
  // contains zero bytes.
  EXPECT_EQ(one, std::string("\x79\x56\x34\x12\x01\0\0\0\x01\0\0\0a\x01\0\0\0\x02\0\0\0", 21));

  const PersistentResourceList list = listOf({Entry("b", 7, 8), Entry("datasets/a b", 0xFFFFFFFF, 0)});
  PersistentResourceList read;
  std::istringstream in(binaryOf(list));
  read.fromBinary(in);
  // The names happen to be in order, yet a list that was just read does not count as sorted until
  // a lookup sorts it.
  EXPECT_FALSE(read.isSorted());
  EXPECT_EQ(names(read), names(list));
  EXPECT_EQ(read.getEntryCrcChecksum(1), 0xFFFFFFFFu);

  // The literal is converted as a C string and ends at its first zero byte, so only the four wrong
  // magic bytes are read.
  EXPECT_EQ(readError("XXXX\0\0\0\0"), "PersistentResourceList::fromBinary: invalid magic bytes");
  EXPECT_EQ(readError("\x79\x56"), "PersistentResourceList::fromBinary: invalid magic bytes");
  // Only one of the four count bytes is there.
  EXPECT_EQ(readError(std::string("\x79\x56\x34\x12\x01", 5)), "PersistentResourceList::fromBinary: error reading entry count");
  EXPECT_EQ(readError(one.substr(0, one.size() - 1)), "PersistentResourceList::fromBinary: error reading entry");
  // A huge count in a short file fails without taking memory for it.
  EXPECT_EQ(readError(std::string("\x79\x56\x34\x12\xFF\xFF\xFF\xFF", 8)),
            "PersistentResourceList::fromBinary: error reading entry");
}

TEST(PersistentResourceList, FilesRoundTripAndFailLoudly) {
  testsupport::TempDir dir;
  const PersistentResourceList list = listOf({Entry("x", 1, 2)});
  list.save(dir / "list");
  PersistentResourceList read;
  EXPECT_TRUE(read.loadNoThrow(dir / "list"));
  EXPECT_EQ(names(read), std::vector<std::string>{"x"});
  EXPECT_FALSE(read.loadNoThrow(dir / "missing"));
  EXPECT_THROW(list.save(dir / "no/such/folder/list"), std::runtime_error);
  // On Linux this device can be opened but refuses the data, so save() has to check the writing as
  // well as the opening.
  EXPECT_THROW(list.save("/dev/full"), std::runtime_error);
}

TEST(PersistentResourceList, NetworkForm) {
  const PersistentResourceList list = listOf({Entry("b", 1, 2), Entry("a", 3, 4)});
  utils::ByteBuffer buffer = serialize(list);
  // 4 bytes of count, then for each of the two entries 4 of name length, 1 of name and 8 for
  // checksum and size: 30 in all.
  EXPECT_EQ(buffer.size(), 4u + 2 * (4 + 1 + 8));
  // The count is big-endian here, with its low byte last, unlike the little-endian file form.
  EXPECT_EQ(buffer.data()[3], 2);
  PersistentResourceList read;
  ASSERT_TRUE(deserialize(buffer, read));
  EXPECT_EQ(names(read), (std::vector<std::string>{"b", "a"}));

  // Tries each proper prefix, from 0 to 29 bytes. A failed read must also drop the old entry, so
  // that no mixture of old and new content is left.
  for (unsigned cut = 0; cut < buffer.size(); ++cut) {
    utils::ByteBuffer shorter = utils::ByteBuffer::copyOf(buffer.data(), cut);
    PersistentResourceList partial = listOf({Entry("old", 0, 0)});
    EXPECT_FALSE(deserialize(shorter, partial)) << cut;
    EXPECT_EQ(partial.getEntryCount(), 0u) << cut;
  }
  // A sorted list stays sorted.
  PersistentResourceList sorted = listOf({Entry("z", 0, 0)});
  // Called only for its side effect of sorting the list.
  sorted.contains("z");
  ASSERT_TRUE(deserialize(buffer, sorted));
  EXPECT_EQ(names(sorted), (std::vector<std::string>{"a", "b"}));
}

TEST(PersistentResourceList, LookupsAndUpdates) {
  PersistentResourceList list = listOf({Entry("c", 3, 30), Entry("a", 1, 10), Entry("b", 2, 20)});
  // getEntry() finds a name in an unsorted list and leaves it unsorted, as the check two lines
  // below shows.
  EXPECT_EQ(std::get<1>(list.getEntry("b")), 2u);
  EXPECT_THROW(list.getEntry("q"), std::runtime_error);
  EXPECT_FALSE(list.isSorted());
  // From here on the list is sorted as a, b, c, and the hints below are positions in that order.
  EXPECT_TRUE(list.contains("a"));
  EXPECT_TRUE(list.isSorted());
  // A hint equal to the count lies past the end, so the answer is no even for a name that is in
  // the list.
  unsigned hint = list.getEntryCount();
  EXPECT_FALSE(list.contains("a", hint));
  hint = 0;
  // The search starts at the hint and moves it to the match, here from 0 to 1. Looking up
  // ascending names with the same hint thus goes through the list once.
  EXPECT_TRUE(list.contains("b", hint));
  EXPECT_EQ(hint, 1u);
  EXPECT_TRUE(list.contains("c", hint));
  EXPECT_FALSE(list.contains("d", hint));
  // A miss leaves the hint where the name would belong; "d" comes after all three names, hence 3.
  EXPECT_EQ(hint, 3u);
  hint = 2;
  EXPECT_TRUE(list.contains("a", hint)); // smaller than the hinted name: whole list

  // In turn: nothing changed, another size, another checksum, and a name the list does not hold.
  const struct {
    const char* name;
    std::uint32_t crc, size;
    bool update;
  } cases[] = {{"a", 1, 10, false}, {"a", 1, 11, true}, {"a", 9, 10, true}, {"q", 1, 10, true}};
  for (const auto& c : cases)
    EXPECT_EQ(list.needsUpdate(c.name, c.crc, c.size), c.update) << c.name;

  // Returns the position of the entry: "b" is replaced at 1, while the new "bb" below is inserted
  // at 2 and keeps the order.
  EXPECT_EQ(list.addReplace(Entry("b", 5, 50)), 1u);
  EXPECT_EQ(list.getEntryCount(), 3u);
  EXPECT_EQ(list.getEntryCrcChecksum(1), 5u);
  EXPECT_EQ(list.addReplace(Entry("bb", 6, 60)), 2u);
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "bb", "c"}));

  PersistentResourceList other = listOf({Entry("d", 0, 0), Entry("a", 7, 70)});
  // "a" is replaced and "d" is added, so the list grows from four names to five.
  EXPECT_EQ(list.addPersistentList(other), 2u);
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "bb", "c", "d"}));
  EXPECT_EQ(list.getEntryCrcChecksum(0), 7u);

  // The caller's vector comes back sorted. Names that are repeated or not in the list do no harm.
  std::vector<std::string> gone = {"zz", "b", "b", "c"};
  list.removeEntries(gone);
  EXPECT_EQ(gone, (std::vector<std::string>{"b", "b", "c", "zz"}));
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "bb", "d"}));
  std::vector<std::string> missing = {"q"};
  list.removeEntries(missing);
  EXPECT_EQ(list.getEntryCount(), 3u);
}

TEST(PersistentConfiguration, VersionLine) {
  testsupport::TempDir dir;
  // Blanks around the version line are accepted; another version or an empty file is not.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"#version 1\n", true}, {"  #version 1 \t\nALL required x\n", true}, {"#version 2\n", false},
               {"", false}};
  for (const auto& c : cases) {
    PersistentConfiguration configuration;
    testsupport::LogCapture log;
    EXPECT_EQ(configuration.load(dir.write("conf", c.text)), c.ok) << c.text;
    if (std::string(c.text) == "#version 2\n") {
      EXPECT_EQ(log.count("PersistentConfiguration::load: unknown version string: '#version 2'"), 1u);
    }
  }
  PersistentConfiguration configuration;
  EXPECT_FALSE(configuration.load(dir / "missing"));
}

TEST(PersistentConfiguration, FiltersTheListForThisPlatform) {
  testsupport::TempDir dir;
  testsupport::LogCapture log;
  PersistentConfiguration configuration;
  // Only configuration lines for one of these three platforms count as meant for this machine.
  EXPECT_EQ(log.count("PersistentConfiguration target platforms: ALL DESKTOP MAC "), 1u);
  // Platform and keyword ignore case, and the file name is the rest of the line, blanks included.
  // "phone.dat" is dropped because its only line names another platform, while "both.dat" stays
  // because one of its two lines matches. The "desktop something" line lacks the keyword and has
  // no effect on that file.
  ASSERT_TRUE(configuration.load(dir.write("conf", "#version 1\n"
                                                   "all optional my file.txt\n"
                                                   "iphone required phone.dat\n"
                                                   "desktop something\n"
                                                   "# comment\n"
                                                   "\n"
                                                   "Mac Required both.dat\n"
                                                   "android required both.dat\n")));
  PersistentResourceList list;
  for (const char* name : {"other.dat", "phone.dat", "my file.txt", "both.dat", "something"})
    list.add(Entry(name, 0, 0));
  // The set is rebuilt and not added to, so "stale" must be gone afterwards.
  std::set<std::string> optional = {"stale"};
  configuration.process(list, optional);
  // "other.dat" has no line at all and is kept. An optional file stays in the list too and is
  // named in the set besides.
  EXPECT_EQ(names(list), (std::vector<std::string>{"other.dat", "my file.txt", "both.dat", "something"}));
  EXPECT_EQ(optional, std::set<std::string>{"my file.txt"});
  EXPECT_FALSE(list.isSorted());
}
