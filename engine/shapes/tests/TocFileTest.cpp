// Tables of contents: layout, group walks, look-ups and checksums, and the
// refusal of broken files; data records decoded into OGR features.

#include "ShapeTestSupport.h"

#include "engine/foundation/util/FourCC.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <memory>
#include <sstream>

using namespace shptoc;
using shapebuilder::FieldValues;
using shapetest::Bytes;
using shapetest::entry;

namespace {

using Walk = std::vector<std::pair<GroupEntry::Path, std::string>>;

// Flattens a group into (path, name) pairs in the order enumShapes visits them, so one comparison
// of vectors checks both the order and the path handed to the callback. The root's own entries
// carry an empty path.
Walk walk(const GroupEntry& group) {
  Walk seen;
  group.enumShapes([&seen](const GroupEntry::Path& path, const ShapeEntry& e) { seen.emplace_back(path, e.name); });
  return seen;
}

// The tree of the walk-order case: entries A, B; sub-group b {C}; sub-group
// a {D, sub-group x {E}}.
GroupEntry walkTree() {
  // Sub-group b is filled before a on purpose. A walk in order of insertion would give C before D,
  // while the tests expect a, then a/x, then b.
  GroupEntry root;
  root.entries() = {entry("A", 1), entry("B", 2)};
  root.subGroups()["b"].entries() = {entry("C", 3)};
  GroupEntry& a = root.subGroups()["a"];
  a.entries() = {entry("D", 4)};
  a.subGroups()["x"].entries() = {entry("E", 5)};
  return root;
}

// Reads through the stream overload, so a failure throws the bare reason. Reading by path wraps
// the reason together with the file name, which the test of broken files checks.
TocFile readBytes(const std::string& bytes) {
  TocFile toc;
  std::istringstream in(bytes);
  toc.read(in);
  return toc;
}

// Gives the little-endian WKB of a 3D line. The old OGC variant marks the Z coordinate with the
// high bit of the type, matching the 0x80000002 the record tests put in their template. The size
// is 9 bytes plus 24 for each point, so three points take 81.
std::string lineWkb(std::initializer_list<std::array<double, 3>> points) {
  OGRLineString line;
  for (const auto& p : points)
    line.addPoint(p[0], p[1], p[2]);
  // exportToWkb writes into memory the caller supplies and is not told its size, so the string
  // must have its full length before the call.
  std::string wkb(static_cast<std::size_t>(line.WkbSize()), '\0');
  line.exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&wkb[0]), wkbVariantOldOgc);
  return wkb;
}

// Covers the second way to receive a walk: enumShapes also takes an object derived from
// BaseFunctor, not just a lambda. This one has no closure to describe, hence the size of 0 and the
// null pointer.
class CallbackCollector : public GroupEntry::EnumCallback::BaseFunctor {
public:
  int sizeOfClosure() const override { return 0; }
  const void* closure() const override { return nullptr; }
  int bindingType() const override { return 99; }
  void operator()(const GroupEntry::Path& path, const ShapeEntry& e) override {
    std::string text;
    // Each path part is followed by a slash, so E in sub-group x of a becomes "a/x/E", and a root
    // entry with its empty path stays "A".
    for (const auto& p : path)
      text += p + "/";
    seen.push_back(text + e.name);
  }
  std::vector<std::string> seen;
};

} // namespace

// Goes the whole way through files: a collection is written as .toc, .idx and .dat, then the table
// and the data are read back separately and compared with each other.
TEST(TocFile, WalksEntriesBeforeSubGroupsInNameOrderAndFindsChecksumsOfTheRecords) {
  testsupport::TempDir dir;
  shapebuilder::ShapeCollection collection;
  ShapeTemplate& t = collection.toc().shapeTemplates()[0];
  t.fieldDefs()["NAME"] = {ShapeTemplate::String, 0, 0};
  t.setGeometryType(0x80000001u);
  const std::vector<std::pair<std::vector<std::string>, std::string>> layout = {
      {{}, "A"}, {{}, "B"}, {{"b"}, "C"}, {{"a"}, "D"}, {{"a", "x"}, "E"}};
  // Ids count up in the order of the layout, from A = 10 through C = 12 and D = 13 to E = 14. The
  // look-ups of id 13 below rely on this, so a shape put in before D would change what they check.
  std::uint32_t id = 10;
  for (const auto& shape : layout)
    ASSERT_TRUE(collection.addShape("", shape.first, shape.second, id++, 0,
                                    shapebuilder::encodeRecord(t, {{"NAME", shape.second}}, "")));
  const std::string base = (dir / "walk").string();
  collection.write(base, 1);

  TocFile toc;
  toc.read(base + ".toc");
  ASSERT_EQ(toc.getGroups().size(), 1u);
  // C was added before D and E but comes last, because sub-groups are walked by name and a's own
  // sub-group x is finished before b starts.
  const Walk expected = {{{}, "A"}, {{}, "B"}, {{"a"}, "D"}, {{"a", "x"}, "E"}, {{"b"}, "C"}};
  EXPECT_EQ(walk(toc.getRootGroup("")), expected);

  // The checksum of D is the CRC-32 of D's record as the data file holds it.
  LocalShapeDataLoader loader;
  // The index and data files are loaded without the table of contents, so the record bytes are
  // found independently of the checksum they are compared with.
  loader.load(base + ".idx", base + ".dat");
  const std::string record = loader.getData(13);
  EXPECT_EQ(toc.getChecksumForShape(13),
            crc32(0, reinterpret_cast<const Bytef*>(record.data()), static_cast<uInt>(record.size())));

  CallbackCollector collector;
  // The callback object must see the same order as the lambda, this time on a tree built in memory
  // instead of one read from a file.
  walkTree().enumShapes(collector);
  EXPECT_EQ(collector.seen, (std::vector<std::string>{"A", "B", "a/D", "a/x/E", "b/C"}));
}

TEST(TocFile, LogsEverySubGroupItEntersWhateverTheInformationLevel) {
  // The level is a global shared by the other tests in the process, so it is saved here and put
  // back before the checks run. At level 0 the messages must still appear.
  const int saved = DEBUG_INFO_LEVEL;
  DEBUG_INFO_LEVEL = 0;
  testsupport::LogCapture capture;
  walk(walkTree());
  DEBUG_INFO_LEVEL = saved;
  EXPECT_EQ(capture.count("enumerating subgroup: a"), 1u);
  // Sub-group x lies inside a, yet the message carries just its own name and not the path a/x.
  EXPECT_EQ(capture.count("enumerating subgroup: x"), 1u);
  EXPECT_EQ(capture.count("enumerating subgroup: b"), 1u);
}

// Two entries are added to the walk tree so that ids 1 and 3 each occur twice, which makes the
// search order visible in the name that comes back.
TEST(TocFile, FindsTheFirstMatchSearchingOwnEntriesBeforeSubGroups) {
  GroupEntry root = walkTree();
  root.subGroups()["a"].entries().push_back(entry("D2", 3)); // C's id, in an earlier sub-group
  root.entries().push_back(entry("A2", 1));
  EXPECT_EQ(root.findShapeById(1).name, "A");
  // C in b and D2 in a both have id 3. The search enters a before b, so D2 wins although C was put
  // into the tree first.
  EXPECT_EQ(root.findShapeById(3).name, "D2");
  EXPECT_EQ(root.findShapeById(5).name, "E");
  ShapeEntry found;
  // The overload with an output argument reports a missing id by returning false, while the one
  // that returns the entry throws. Callers that expect gaps need the first form.
  EXPECT_FALSE(root.findShapeById(99, found));
  EXPECT_TRUE(root.findShapeById(4, found));
  EXPECT_EQ(found.name, "D");
  // A try block is used instead of EXPECT_THROW so that the text of the exception can be compared
  // as well. FAIL returns from the test and is not caught below.
  try {
    root.findShapeById(99);
    FAIL() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "GroupEntry::findShapeById: no shape with that identifier");
  }
}

// Three byte strings that differ in version or hold repeated keys must lead to nearly the same
// table, so one loop checks them all and branches by case name where they differ.
TEST(TocFile, ReadsEveryPartOfBothVersionsAndKeepsTheLaterOfDuplicates) {
  TocFile source;
  source.setHeaderWord(0xCAFE);
  source.setSpatialReference("+proj=utm +zone=13 +datum=WGS84");
  ShapeTemplate first;
  first.fieldDefs()["NAME"] = {ShapeTemplate::String, 32, 0};
  ShapeTemplate second;
  second.fieldDefs()["SIZE"] = {ShapeTemplate::Real, 8, 3};
  second.setGeometryType(2);
  source.shapeTemplates()[4] = second;
  GroupEntry& de = source.getRootGroup("DE");
  // Two entries share id 7 with different checksums. Both must survive reading, and the checks at
  // the end tell by 111 against 222 which one a look-up picks.
  de.entries() = {entry("Hut", 7, 111), entry("Hut again", 7, 222)};
  de.subGroups()["Lifts"].entries() = {entry("Chair", 8, 333)};
  source.getRootGroup("EN").entries() = {entry("Only in English", 9, 444)};

  // Later duplicates of a template index, a field name and a sub-group.
  const std::string v2 = shapebuilder::encodeToc(source, 2);
  Bytes dup;
  // Written by hand because the maps of a TocFile cannot hold a key twice. Template 4 comes first
  // with field NAME, then again with SIZE given twice; sub-group Lifts comes first with the entry
  // Old, then with Chair. An entry is a name followed by three 32-bit words, the id first.
  dup.u32(utils::makeFourCC("TOC2")).u32(0xCAFE).str("+proj=utm +zone=13 +datum=WGS84").u32(2)
      .u32(4).raw(shapebuilder::encodeTemplate(first))
      .u32(4).u32(2).str("SIZE").i32(0).i32(1).i32(2).str("SIZE").i32(2).i32(8).i32(3).u32(2)
      .u32(1).str("DE").u32(0).u32(2).str("Lifts").u32(1).str("Old").u32(1).u32(0).u32(0).u32(0)
      .str("Lifts").raw(shapebuilder::encodeGroup(de.subGroups()["Lifts"]));

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"version 2", v2},
               {"version 1", shapebuilder::encodeToc([&] {
                  TocFile t = source;
                  t.getRootGroup("") = de;
                  return t;
                }(), 1)},
               {"duplicates", dup.bytes()}};
  // The case name does double duty: it labels failures through SCOPED_TRACE and selects the
  // expectations below, so renaming a case also means changing the comparisons with it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TocFile toc = readBytes(c.bytes);
    EXPECT_EQ(toc.getHeaderWord(), 0xCAFEu);
    EXPECT_EQ(toc.getSpatialReference(), "+proj=utm +zone=13 +datum=WGS84");
    ASSERT_EQ(toc.getShapeTemplates().size(), 1u);
    const ShapeTemplate& t = toc.getShapeTemplates().at(4);
    EXPECT_EQ(t.getGeometryType(), 2u);
    // A size of 1 shows that a repeated template replaces the earlier one. Had the two been
    // merged, NAME from the first would still be here beside SIZE.
    ASSERT_EQ(t.fieldDefs().size(), 1u);
    EXPECT_EQ(t.fieldDefs().at("SIZE"), (ShapeTemplate::FieldDef{ShapeTemplate::Real, 8, 3}));
    // Version 1 carries a single group without a key, which is read under the empty string.
    // Version 2 keeps its keys, so the same content is found under DE.
    const GroupEntry& g = std::string(c.name) == "version 1" ? toc.getRootGroup("") : toc.getRootGroup("DE");
    // The hand-written bytes give DE an entry count of 0, whereas the other two cases carry both
    // huts.
    ASSERT_EQ(g.entries().size(), std::string(c.name) == "duplicates" ? 0u : 2u);
    ASSERT_EQ(g.subGroups().size(), 1u);
    // The later Lifts replaces the earlier one whole: Old is gone and Chair alone remains, instead
    // of the two lists being joined.
    EXPECT_EQ(g.subGroups().at("Lifts").entries(), (std::vector<ShapeEntry>{entry("Chair", 8, 333)}));
  }
  // Duplicate ids are all kept, and the first one counts.
  TocFile toc = readBytes(v2);
  EXPECT_EQ(toc.getRootGroup("DE").entries()[1].name, "Hut again");
  EXPECT_EQ(toc.getChecksumForShape(7), 111u);
  EXPECT_EQ(toc.getChecksumForShape(8), 333u);
}

// Id 9 exists under EN only. DE sorts first, so the table's own checksum look-up never reaches it
// and throws, while asking the EN group directly still finds the entry.
TEST(TocFile, AnswersChecksumsFromTheFirstKeyOnly) {
  TocFile source;
  source.getRootGroup("DE").entries() = {entry("Hut", 7, 111)};
  source.getRootGroup("EN").entries() = {entry("Hut", 7, 111), entry("Pub", 9, 999)};
  TocFile toc = readBytes(shapebuilder::encodeToc(source, 2));
  EXPECT_EQ(toc.getChecksumForShape(7), 111u);
  EXPECT_THROW(toc.getChecksumForShape(9), std::runtime_error);
  EXPECT_EQ(toc.getRootGroup("EN").findShapeById(9).checksum, 999u);
}

TEST(TocFile, EmptyTablesReadAndAnswerNothing) {
  {
    // Version 1 has no group count, so even an empty table reads as one group under the empty key.
    // Version 2 has a count, and with a count of 0 it reads as no groups at all.
    TocFile toc = readBytes(shapebuilder::encodeToc(TocFile(), 1));
    ASSERT_EQ(toc.getGroups().size(), 1u);
    EXPECT_TRUE(walk(toc.getRootGroup("")).empty());
    // Another key inserts an empty group.
    EXPECT_TRUE(walk(toc.getRootGroup("DE")).empty());
    EXPECT_EQ(toc.getGroups().size(), 2u);
  }
  TocFile toc = readBytes(shapebuilder::encodeToc(TocFile(), 2));
  EXPECT_TRUE(toc.getGroups().empty());
  testsupport::LogCapture capture;
  // With no groups the look-up answers 0 and logs an error. This differs from a table that has
  // groups but lacks the id, where the same call throws.
  EXPECT_EQ(toc.getChecksumForShape(1), 0u);
  EXPECT_EQ(capture.count("[e] TOC contains no data!"), 1u);
}

// Reads into a table that is already filled. A version 1 stream carries the templates and the
// unnamed group, so these are replaced, and the group under DE stays.
TEST(TocFile, ReadingAStreamReplacesOnlyWhatTheVersionCarries) {
  TocFile toc;
  toc.getRootGroup("DE").entries() = {entry("kept", 1)};
  toc.getRootGroup("").entries() = {entry("replaced", 2)};
  toc.shapeTemplates()[3] = ShapeTemplate();
  TocFile source;
  source.getRootGroup("").entries() = {entry("new", 3)};
  std::istringstream in(shapebuilder::encodeToc(source, 1));
  toc.read(in);
  EXPECT_EQ(toc.getRootGroup("DE").entries().at(0).name, "kept");
  EXPECT_EQ(toc.getRootGroup("").entries().at(0).name, "new");
  // The stream holds no templates, and template 3 is gone all the same: the templates are replaced
  // as a set and not merged by index.
  EXPECT_TRUE(toc.getShapeTemplates().empty());
  toc.clear();
  EXPECT_TRUE(toc.getGroups().empty());
  EXPECT_EQ(toc.getHeaderWord(), 0u);
}

// Each case is a complete byte string with the exact reason expected. The huge counts are followed
// by only a few bytes, so a reader that reserved memory by count would fail in another way than
// with the stream error.
TEST(TocFile, RefusesBrokenFilesWithTheirReasonAndWithoutAllocatingByCount) {
  testsupport::TempDir dir;
  TocFile good;
  good.shapeTemplates()[0].fieldDefs()["NAME"] = {ShapeTemplate::String, 0, 0};
  good.getRootGroup("").entries() = {entry("A", 1)};
  good.getRootGroup("").subGroups()["sub"].entries() = {entry("B", 2)};
  const std::string valid = shapebuilder::encodeToc(good, 1);
  const std::uint32_t toc1 = utils::makeFourCC("TOC1"), toc2 = utils::makeFourCC("TOC2");

  // Sub-groups nested deeper than any real tree.
  Bytes deep;
  // The loop writes kMaxDepth + 2 nested groups, each with no entries and one sub-group. The two
  // closing zeros make the innermost group complete, so the bytes are well formed and depth is the
  // one cause of refusal.
  deep.u32(toc1).u32(0).str("").u32(0);
  for (unsigned i = 0; i <= GroupEntry::kMaxDepth + 1; ++i)
    deep.u32(0).u32(1).str("g");
  deep.u32(0).u32(0);

  // The first word decides the version, so a file too short to hold it is reported as unknown as
  // well. The plain text TOC1 is refused because the code is stored as a 32-bit number, whose
  // bytes in the file stand in another order.
  const std::string unknown = "unknown FourCC code in stream";
  // Any failure after the first word has this reason, whether bytes run out, a count is too large
  // or the nesting is too deep. The cut at 30 bytes falls inside the field name: 12 bytes of
  // header, 4 each for template count, index, field count and name length, then two letters of
  // NAME.
  const std::string failed = "error reading from stream";
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"characters in reading order", "TOC1" + valid.substr(4), unknown},
      {"empty file", "", unknown},
      {"truncated in the groups", valid.substr(0, valid.size() - 5), failed},
      {"truncated in the templates", valid.substr(0, 30), failed},
      {"template count beyond the file", Bytes().u32(toc1).u32(0).str("").u32(0xFFFFFFFFu).u32(0).u32(0), failed},
      {"field count beyond the file", Bytes().u32(toc1).u32(0).str("").u32(1).u32(0).u32(0xFFFFFFF0u).u32(0), failed},
      {"entry count beyond the file", Bytes().u32(toc1).u32(0).str("").u32(0).u32(0x7FFFFFFFu).u32(0), failed},
      {"sub-group count beyond the file", Bytes().u32(toc1).u32(0).str("").u32(0).u32(0).u32(0xFFFFFFFFu), failed},
      {"group count beyond the file", Bytes().u32(toc2).u32(0).str("").u32(0).u32(0xFFFFFFFFu).u32(0), failed},
      {"string length beyond the file", Bytes().u32(toc1).u32(0).u32(0xFFFFFFFFu).u32(0), failed},
      {"nesting too deep", deep.bytes(), failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "broken.toc").string();
    // The cases share one path, and each writes its own bytes there before reading, so the message
    // can be built from the same path every time.
    shapebuilder::writeFile(path, c.bytes);
    TocFile toc;
    try {
      toc.read(path);
      FAIL() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "File: '" + path + "', error: '" + c.reason + "'");
    }
  }
  // Just within the depth bound still reads.
  Bytes nested;
  // Here the loop makes exactly kMaxDepth nested groups and puts entry 42 in the innermost. The
  // look-up then has to descend through all of them, which shows the search copes with the same
  // depth as the reader.
  nested.u32(toc1).u32(0).str("").u32(0);
  for (unsigned i = 0; i < GroupEntry::kMaxDepth; ++i)
    nested.u32(0).u32(1).str("g");
  nested.u32(1).str("deep").u32(42).u32(0).u32(0).u32(0);
  EXPECT_EQ(readBytes(nested).getRootGroup("").findShapeById(42).name, "deep");

  // A file that cannot be opened gives a message of its own, without the "File: ..., error: ..."
  // frame that wraps reasons found while reading.
  const std::string missing = (dir / "missing.toc").string();
  TocFile toc;
  try {
    toc.read(missing);
    FAIL() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open file '" + missing + "' for reading");
  }
}

// The item limit counts templates, fields, groups and entries of both
// versions before they are read; a file within it reads whole.
TEST(TocFile, AnItemLimitRefusesLargerTreesBeforeReadingThem) {
  TocFile two;
  two.shapeTemplates()[0].fieldDefs()["NAME"] = {ShapeTemplate::String, 0, 0};
  two.shapeTemplates()[0].fieldDefs()["HEIGHT"] = {ShapeTemplate::Integer, 0, 0};
  two.getRootGroup("DE").entries() = {entry("A", 1), entry("B", 2)};
  two.getRootGroup("DE").subGroups()["sub"].entries() = {entry("C", 3)};
  two.getRootGroup("EN").entries() = {entry("D", 4)};
  TocFile one;
  one.shapeTemplates() = two.shapeTemplates();
  // Version 1 needs its content under the empty key, so the DE tree is copied there. That unnamed
  // group is not counted as an item: 1 + 2 + 1 + 3 = 7.
  one.getRootGroup("") = two.getGroups().at("DE");
  const struct {
    unsigned version;
    const TocFile* toc;
    std::uint64_t items;
    std::size_t entries;
  } cases[] = {
      // 1 template, 2 fields, 1 sub-group, 3 entries.
      {1, &one, 7, 3},
      // The same and a second keyed group with 1 entry, and both keys.
      {2, &two, 10, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string bytes = shapebuilder::encodeToc(*c.toc, c.version);
    TocFile within;
    // The limit is inclusive and has to be set before reading. Seven items pass with a limit of 7
    // and are refused with 6; for version 2 the same holds for 10 and 9.
    within.setItemLimit(c.items);
    std::istringstream in(bytes);
    ASSERT_NO_THROW(within.read(in));
    // Entries are counted by walking every keyed group, so those in sub-groups are included and a
    // partial read would show up as a smaller number.
    std::size_t entries = 0;
    for (const auto& group : within.getGroups())
      entries += walk(group.second).size();
    EXPECT_EQ(entries, c.entries);
    TocFile beyond;
    beyond.setItemLimit(c.items - 1);
    std::istringstream again(bytes);
    try {
      beyond.read(again);
      FAIL() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "more than " + std::to_string(c.items - 1) +
                                           " templates, fields, groups and entries");
    }
  }
  // A count the file could hold is refused by the limit before anything of
  // it is made.
  Bytes many;
  // All 1000 entries are really there, 16 bytes each, so a check of the count against the
  // remaining bytes would accept them. Just the limit of 999 can refuse this file.
  many.u32(utils::makeFourCC("TOC1")).u32(0).str("").u32(0).u32(1000);
  for (int i = 0; i < 1000; ++i)
    many.str("").u32(i).u32(0).u32(0);
  many.u32(0);
  TocFile limited;
  limited.setItemLimit(999);
  std::istringstream in(many.bytes());
  EXPECT_THROW(limited.read(in), std::runtime_error);
  // Either no group was made or the one made is still empty. The test for no groups has to come
  // first, because begin() may not be dereferenced on an empty map.
  EXPECT_TRUE(limited.getGroups().empty() || limited.getGroups().begin()->second.entries().empty());
}

// ---- data records ----

namespace {

// Supplies a feature of an in-memory OGR layer whose fields come from a template. It has no
// geometry object until a test sets one, since some cases need it missing.
struct FeatureFixture {
  FeatureFixture(const ShapeTemplate& t, OGRwkbGeometryType type) {
    GDALAllRegister();
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
    source.reset(memory->Create("", 0, 0, 0, GDT_Unknown, nullptr));
    layer = source->CreateLayer("shapes", nullptr, type, nullptr);
    // The definitions come in name order, so the layer's field indices follow that order too.
    // CreateField copies each definition, which lets the list go at the end of the loop.
    for (const auto& def : t.getFieldDefs())
      layer->CreateField(def.get());
    // The feature is made after the fields because it takes its number of field slots from the
    // layer definition at that moment.
    feature.reset(new OGRFeature(layer->GetLayerDefn()));
  }
  // Members are destroyed in reverse order, so the feature goes before the data set that owns the
  // layer. Keep source declared above feature; layer is a borrowed pointer.
  std::unique_ptr<GDALDataset> source;
  OGRLayer* layer = nullptr;
  std::unique_ptr<OGRFeature> feature;
};

} // namespace

TEST(ShapeRecord, DecodesFieldsInNameOrderAndTheGeometry) {
  ShapeTemplate t;
  t.fieldDefs()["zeta"] = {ShapeTemplate::Integer, 4, 0};
  t.fieldDefs()["alpha"] = {ShapeTemplate::String, 20, 0};
  t.fieldDefs()["mid"] = {ShapeTemplate::Real, 10, 2};
  t.setGeometryType(0x80000002u);
  FeatureFixture f(t, wkbLineString25D);
  // Decoding fills a geometry object that is already on the feature and does not make one, so an
  // empty line is attached first. The feature takes ownership of it.
  f.feature->SetGeometryDirectly(new OGRLineString());
  // alpha first, then mid, then zeta: the template's name order.
  const std::string wkb = lineWkb({{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}});
  // The length 8 must be given, because the double starts with zero bytes and a string built from
  // the bare literal would end at the first. The record is the fields without names, then the
  // length of the WKB and the WKB itself.
  const std::string record = Bytes().str("Hut").raw(std::string("\0\0\0\0\0\0\x04@", 8)).i32(7)
                                 .u32(static_cast<std::uint32_t>(wkb.size())).raw(wkb);
  t.restoreFeatureData(f.feature.get(), record);
  EXPECT_STREQ(f.feature->GetFieldAsString("alpha"), "Hut");
  EXPECT_EQ(f.feature->GetFieldAsInteger("zeta"), 7);
  EXPECT_DOUBLE_EQ(f.feature->GetFieldAsDouble("mid"), 2.5);
  const auto* line = dynamic_cast<const OGRLineString*>(f.feature->GetGeometryRef());
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->getNumPoints(), 3);
  EXPECT_EQ(line->getZ(2), 9);
  EXPECT_EQ(line->getX(1), 4);

  // The writer's records decode the same way.
  OGRFeature again(f.layer->GetLayerDefn());
  // Both features use the same layer definition, which Equal requires before it compares field
  // values and geometry.
  again.SetGeometryDirectly(new OGRLineString());
  t.restoreFeatureData(&again, shapebuilder::encodeRecord(t, {{"alpha", std::string("Hut")}, {"zeta", 7}, {"mid", 2.5}}, wkb));
  EXPECT_TRUE(again.Equal(f.feature.get()));
}

TEST(ShapeRecord, RefusesWhatItCannotDecodeAndLeavesAnEmptyGeometryAlone) {
  ShapeTemplate t;
  // The faulty field is called a so that it is decoded before b. The last check of the loop
  // depends on that order.
  t.fieldDefs()["a"] = {1, 0, 0};
  t.fieldDefs()["b"] = {ShapeTemplate::Integer, 0, 0};
  ShapeTemplate plain;
  plain.fieldDefs()["b"] = {ShapeTemplate::Integer, 0, 0};
  plain.fieldDefs()["c"] = {ShapeTemplate::String, 0, 0};
  const std::string wkb = lineWkb({{{1, 2, 3}}, {{4, 5, 6}}});

  // The shortened records state more than they hold: a string length of 10 with three bytes after
  // it, and a geometry length of 1000 with 57. One case also stops before the geometry length,
  // which has to be present even when there is no geometry.
  struct Case {
    const char* name;
    const ShapeTemplate* shapeTemplate;
    std::string record;
    bool withGeometry;
    std::string error; // empty: decodes
  } cases[] = {
      {"field type 1", &t, Bytes().i32(1).i32(2).u32(0), true, "cannot handle data type of field 'a'"},
      {"geometry without a geometry object", &plain, Bytes().i32(5).str("x").u32(static_cast<std::uint32_t>(wkb.size())).raw(wkb), false,
       "unexpected: feature does not have a geometry"},
      {"record ends in a field", &plain, Bytes().i32(5).u32(10).raw("abc"), true, "shape data record ends before its template does"},
      {"record ends in the geometry", &plain, Bytes().i32(5).str("x").u32(1000).raw(wkb), true,
       "shape data record ends before its template does"},
      {"record without geometry length", &plain, Bytes().i32(5).str("x"), true,
       "shape data record ends before its template does"},
      {"no geometry bytes", &plain, Bytes().i32(5).str("x").u32(0), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeatureFixture f(plain, wkbLineString25D);
    // The plain template lacks field a, so it is added to the layer here. The refusal of field
    // type 1 is then about the type and not about a field the layer does not have.
    f.layer->CreateField(std::make_unique<OGRFieldDefn>("a", OFTInteger).get());
    OGRFeature feature(f.layer->GetLayerDefn());
    if (c.withGeometry)
      feature.SetGeometryDirectly(new OGRLineString());
    // A geometry length of 0 needs no geometry object, so this case passes without one and the
    // feature still has none afterwards.
    if (c.error.empty()) {
      c.shapeTemplate->restoreFeatureData(&feature, c.record);
      EXPECT_EQ(feature.GetGeometryRef(), nullptr);
      EXPECT_EQ(feature.GetFieldAsInteger("b"), 5);
      continue;
    }
    try {
      c.shapeTemplate->restoreFeatureData(&feature, c.record);
      FAIL() << "decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    if (c.shapeTemplate == &t) {
      // The error in a ends decoding at once, so b must not have been set from the bytes that
      // follow.
      EXPECT_FALSE(feature.IsFieldSet(feature.GetFieldIndex("b")));
    }
  }
}

// A width or precision no field can have would make OGR print that many
// characters for every read of the field's text.
TEST(ShapeRecord, LayerFieldsKeepWidthsAndPrecisionsAFieldCanHave) {
  // Width and precision are judged separately: 256.3 loses its width and keeps precision 3, while
  // 12 with a huge precision keeps the width. A refused value becomes 0, which OGR takes as not
  // specified; 255 is the largest value kept here.
  struct Case {
    std::int32_t width, precision, layerWidth, layerPrecision;
  } cases[] = {
      {12, 4, 12, 4}, {255, 255, 255, 255}, {256, 3, 0, 3}, {12, 268435457, 12, 0}, {1 << 30, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "." + std::to_string(c.precision));
    ShapeTemplate t;
    t.fieldDefs()["h"] = {ShapeTemplate::Real, c.width, c.precision};
    const auto defs = t.getFieldDefs();
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0]->GetWidth(), c.layerWidth);
    EXPECT_EQ(defs[0]->GetPrecision(), c.layerPrecision);
    FeatureFixture f(t, wkbPoint25D);
    f.feature->SetField(0, 2712.5);
    // The longest text comes from 255.255: four digits, the point and 255 decimals make 260
    // characters, so 300 leaves some room without letting a huge width through.
    EXPECT_LT(std::string(f.feature->GetFieldAsString(0)).size(), 300u);
  }
}

TEST(ShapeRecord, ReadsFieldsTheLayerLacksAndGivesLayerFieldsWithoutNegativeWidths) {
  ShapeTemplate t;
  t.fieldDefs()["absent"] = {ShapeTemplate::String, -5, 0};
  t.fieldDefs()["b"] = {ShapeTemplate::Real, 12, 4};
  // The type number cannot be turned into an OGR type, so the layer field falls back to a string
  // instead of getting an invalid type.
  t.fieldDefs()["c"] = {15872, 1, 0}; // no OGR type
  const auto defs = t.getFieldDefs();
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[2]->GetType(), OFTString);
  EXPECT_EQ(defs[1]->GetType(), OFTReal);
  // Field c is taken out before a record is encoded and decoded with this template below. The
  // definitions made earlier are still used for the checks.
  t.fieldDefs().erase("c");
  EXPECT_STREQ(defs[0]->GetNameRef(), "absent");
  EXPECT_EQ(defs[0]->GetWidth(), 0);
  EXPECT_EQ(defs[0]->GetType(), OFTString);
  EXPECT_EQ(defs[1]->GetWidth(), 12);
  EXPECT_EQ(defs[1]->GetPrecision(), 4);

  ShapeTemplate onlyB;
  onlyB.fieldDefs()["b"] = t.fieldDefs()["b"];
  FeatureFixture f(onlyB, wkbPoint25D);
  // The layer has no field absent, but its bytes must still be consumed: "skipped" takes 4 + 7 =
  // 11 bytes, and b is only read correctly if decoding goes on after them.
  t.restoreFeatureData(f.feature.get(), shapebuilder::encodeRecord(t, {{"absent", std::string("skipped")}, {"b", 1.25}}, ""));
  EXPECT_DOUBLE_EQ(f.feature->GetFieldAsDouble("b"), 1.25);
}
