// The configuration editor against what the viewer's INI store reads and
// against what a path can name: every form the store reads either edited so
// that each key reads as before but those added, or refused in one line
// with the file as it was; the file's kind, mode, owner and link kept;
// concurrent editors all land; collection numbers and groups that clash
// with the configuration's other collections refused before the build.

#include "DatasetConfiguration.h"
#include "ShapeCollectionWriter.h"

#include "engine/foundation/ini/INIFile.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using shapebuilder::DatasetConfiguration;
namespace fs = boost::filesystem;

namespace {

using Items = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// Binary mode keeps carriage returns and the byte-order mark, which the tests compare byte for
// byte. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The configuration as the viewer's own reader sees it, with includes followed and sections folded
// into the keys, so two readings compare meaning and not text. The check is an EXPECT because a
// function that returns a value cannot use ASSERT.
std::map<std::string, std::string> parameters(const fs::path& path) {
  INIFile ini;
  EXPECT_TRUE(ini.loadINI(path.string(), false, ""));
  return ini.getParameters();
}

// Sorted, since a directory is read in no fixed order. Comparing two listings shows any temporary
// file an edit left behind.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The keys a collection's addition may change.
bool ours(const std::string& key) {
  // rfind with position 0 matches at the start alone, so it is a prefix test. The prefixes cover
  // the numbered and the bare forms of a list; the last two keys must match whole.
  return key.rfind("SHAPETREE_SHAPELAYER/", 0) == 0 || key.rfind("LOCAL_SHAPE_TOC_BASENAME", 0) == 0 ||
         key == "SHAPE_DIR" || key == "AVAILABILITY/LOCAL_TOC_SHAPEFILE";
}

// A collection's table of contents with `count` shapes under `group`,
// numbered from `first`.
void collectionFiles(const fs::path& base, std::uint32_t first, unsigned count, const std::string& group) {
  // Real files are written because prepareCollection looks into the collections that the
  // configuration names for their numbers and groups. The ids run from first to first + count - 1.
  shapebuilder::ShapeCollection collection;
  for (unsigned i = 0; i < count; ++i)
    collection.addShape("EN", {group}, "shape " + std::to_string(i), first + i, 0, "x");
  fs::create_directories(base.parent_path());
  collection.write(base.string(), 2);
}

} // namespace

// Each form of the configuration that the viewer reads takes the collection
// as the viewer then reads it: the lists grow by one item, nothing the file
// (or a file it includes) had is lost or switched on, and included files
// stay as they were.
TEST(ConfigurationEdit, EditsEveryFormTheViewerReads) {
  // One starting configuration and what the viewer must read from it once the collection
  // "my-places" has been added. The files are written below maps/ under their map keys.
  struct Case {
    const char* name;
    Files files; // "region.ini" is the configuration
    // Expected lists in reading order, the new item last. A mapping is "pattern:layer": the layer
    // shows the groups whose name holds the pattern.
    Items baseNames, mappings;
    // The expected comma-separated list of layers that are on, with references resolved.
    std::string enabled;
  };
  // The cases differ in where the keys stand and how a list is numbered. In the auto-numbered one
  // the layer Lakes exists but is off, and it must still be off afterwards, so only
  // "Summits,my-places" is expected. In the [GLOBAL] one the availability switch starts at 0 and
  // must end at 1. In the one with a reference, ON itself has to keep its value while the list
  // that refers to it grows.
  const std::vector<Case> cases = {
      {"an included file holds the collections and layers",
       {{"region.ini", "PACKAGENAME = r\n#!include layers.ini\n\n[FLASH_BUTTONS]\nNAME_EN_0 = r\n"},
        {"layers.ini", "SHAPE_DIR = .\nAVAILABILITY/LOCAL_TOC_SHAPEFILE = 1\nLOCAL_SHAPE_TOC_BASENAME_0 = summits\n"
                       "SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN_0 = Summits:Summits\n"
                       "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN = Summits\n"}},
       {"summits", "my-places"},
       {"Summits:Summits", "my-places:my-places"},
       "Summits,my-places"},
      {"an included file at the end, inside a section",
       {{"region.ini", "PACKAGENAME = r\n\n[FLASH_BUTTONS]\nNAME_EN_0 = r\n#!include layers.ini\n"},
        {"layers.ini", "LOCAL_SHAPE_TOC_BASENAME_0 = summits\n"
                       "SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN_0 = Summits:Summits\n"
                       "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN = Summits\n"}},
       {"summits", "my-places"},
       {"Summits:Summits", "my-places:my-places"},
       "Summits,my-places"},
      {"the keys outside every section follow [GLOBAL]",
       {{"region.ini", "[FLASH_BUTTONS]\nNAME_EN_0 = r\n[GLOBAL]\nPACKAGENAME = r\nLOCAL_SHAPE_TOC_BASENAME_0 = summits\n"
                       "AVAILABILITY/LOCAL_TOC_SHAPEFILE = 0\n"
                       "[r]\nNAME = r\n"}},
       {"summits", "my-places"},
       {"my-places:my-places"},
       "my-places"},
      {"auto-numbered lists, in a section of their own",
       {{"region.ini", "LOCAL_SHAPE_TOC_BASENAME_ = summits\nLOCAL_SHAPE_TOC_BASENAME_ = lakes\n"
                       "[SHAPETREE_SHAPELAYER]\nSHAPETREE_TO_LAYER_EN_ = Summits:Summits\n"
                       "SHAPETREE_TO_LAYER_EN_ = Lakes:Lakes\nENABLE_LAYERS_EN = Summits\n"}},
       {"summits", "lakes", "my-places"},
       {"Summits:Summits", "Lakes:Lakes", "my-places:my-places"},
       "Summits,my-places"},
      {"a list of one as its bare key",
       {{"region.ini", "LOCAL_SHAPE_TOC_BASENAME = summits\n"}},
       {"summits", "my-places"},
       {"my-places:my-places"},
       "my-places"},
      {"a byte-order mark, CRLF lines and a section first",
       {{"region.ini", "\xEF\xBB\xBF[FLASH_BUTTONS]\r\nNAME_EN_0 = r\r\n"}},
       {"my-places"},
       {"my-places:my-places"},
       "my-places"},
      {"a reference in the list of layers on",
       {{"region.ini", "ON = Summits\nSHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN = ${ON}\n"}},
       {"my-places"},
       {"my-places:my-places"},
       "Summits,my-places"},
      {"no line feed at the end", {{"region.ini", "PACKAGENAME = r"}}, {"my-places"}, {"my-places:my-places"},
       "my-places"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    for (const auto& file : c.files)
      dir.write("maps/" + file.first, file.second);
    const fs::path path = dir / "maps" / "region.ini";
    // Taken before the edit, as the reference for the key-by-key comparison below.
    const auto before = parameters(path);
    {
      // The editor's steps share one object and run in this order: read, addCollection, write. The
      // block ends its life before the result is read back.
      DatasetConfiguration configuration;
      std::string error;
      ASSERT_TRUE(configuration.read(path.string(), error)) << error;
      ASSERT_TRUE(configuration.addCollection((dir / "maps" / "my-places").string(), {"my-places"}, {"EN"}, "",
                                              error))
          << error;
      ASSERT_TRUE(configuration.write(error)) << error;
    }
    // A fresh reader, so the checks rest on the file as written and not on anything the editor
    // holds in memory.
    INIFile ini;
    ASSERT_TRUE(ini.loadINI(path.string(), false, ""));
    // getGroup returns numbered, auto-numbered and bare forms alike as one list, so the same check
    // serves every case, whatever form the editor chose for the new item.
    EXPECT_EQ(ini.getGroup<std::string>("LOCAL_SHAPE_TOC_BASENAME"), c.baseNames);
    EXPECT_EQ(ini.getGroup<std::string>("SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN"), c.mappings);
    EXPECT_EQ(ini.getString("SHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN"), c.enabled);
    EXPECT_TRUE(ini.getBool("AVAILABILITY/LOCAL_TOC_SHAPEFILE", false));
    const auto after = ini.getParameters();
    // First direction: each key that the addition may not touch is still there with its old value.
    // The count is asserted because at() would throw on a missing key.
    for (const auto& entry : before)
      if (!ours(entry.first)) {
        ASSERT_TRUE(after.count(entry.first)) << entry.first << " was lost";
        EXPECT_EQ(after.at(entry.first), entry.second) << entry.first;
      }
    // Second direction: a key that is new must be one that the addition may set. Without this loop
    // a stray key, say one that landed in the wrong section, would go unnoticed.
    for (const auto& entry : after)
      EXPECT_TRUE(before.count(entry.first) || ours(entry.first)) << entry.first << " appeared";
    // Included files may serve other configurations too, so they are compared as bytes and not by
    // their keys.
    for (const auto& file : c.files)
      if (file.first != "region.ini") {
        EXPECT_EQ(slurp(dir / "maps" / file.first), file.second) << file.first << " changed";
      }
    const std::string text = slurp(path);
    // Holds for the case with CRLF lines: the added lines must take the file's own line ending.
    // Its first line is a section header, so keys put ahead of that section must still come after
    // the byte-order mark.
    if (c.files.at("region.ini").find("\r\n") != std::string::npos) {
      for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << "a line without CR in\n" << text;
      EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "the byte-order mark stays first";
    }
  }
}

// What the editor cannot do safely it refuses in one line, before or at
// the write, and the file (and every file beside it) stays as it was.
TEST(ConfigurationEdit, RefusesWhatItCannotWriteSafelyAndLeavesTheFile) {
  // Each case pairs a configuration with the arguments of one addCollection call, at least one of
  // which makes the edit impossible.
  struct Case {
    const char* name;
    Files files;
    Items layers;
    std::string base; // below maps/
    Items languages;
    std::string refusal; // a part of the one line
  };
  // Written as it is, this name would end its line and open a section of its own in the
  // configuration. The expected messages show its line feeds as a backslash and an n, which keeps
  // them to one line.
  const std::string feed = "places\n[FLASH_BUTTONS]\nx";
  // In the first case the viewer stops before item 2. A new item in the free place 1 would close
  // the gap and bring the collection c back, so the editor refuses instead. In the case with
  // late.ini the included file is read after the line and its y wins; included files are not
  // edited, so no change to that line could give 'y,my-places'. An equals sign in a language would
  // end the key early.
  const std::vector<Case> cases = {
      {"a gap in a numbered list",
       {{"region.ini", "LOCAL_SHAPE_TOC_BASENAME_0 = a\nLOCAL_SHAPE_TOC_BASENAME_2 = c\n"}},
       {"my-places"}, "my-places", {"EN"},
       "has no item 1 but an item 2, which the viewer leaves out"},
      {"a gap in a layer list",
       {{"region.ini", "[SHAPETREE_SHAPELAYER]\nSHAPETREE_TO_LAYER_EN_1 = a:a\n"}},
       {"my-places"}, "my-places", {"EN"},
       "SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN of the dataset configuration"},
      {"an included file sets the key again after the line",
       {{"region.ini", "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN = x\n#!include late.ini\n"},
        {"late.ini", "SHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN = y\n"}},
       {"my-places"}, "my-places", {"EN"},
       "safely: SHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN would read 'y', not 'y,my-places'"},
      {"one collection forced", {{"region.ini", "FORCE_OVERRIDE_TOC_BASENAME = a\n"}}, {"my-places"},
       "my-places", {"EN"}, "loads only the collection that FORCE_OVERRIDE_TOC_BASENAME names"},
      {"a reference in a group", {{"region.ini", "PACKAGENAME = r\n"}}, {"a${PACKAGENAME}"}, "my-places", {"EN"},
       "no '${', which the viewer reads as a reference"},
      {"a line feed in a group", {{"region.ini", "PACKAGENAME = r\n"}}, {feed}, "my-places", {"EN"},
       "the group 'places\\n[FLASH_BUTTONS]\\nx' cannot name a layer"},
      {"a tab in a group", {{"region.ini", "PACKAGENAME = r\n"}}, {"a\tb"}, "my-places", {"EN"},
       "no line feed or other control character"},
      {"a DEL in a group", {{"region.ini", "PACKAGENAME = r\n"}}, {"a\x7f"}, "my-places", {"EN"},
       "no line feed or other control character"},
      {"a line feed in the collection's name", {{"region.ini", "PACKAGENAME = r\n"}}, {"places"}, feed, {"EN"},
       "the collection's name 'places\\n[FLASH_BUTTONS]\\nx' cannot stand in the dataset configuration"},
      {"a reference in the collection's name", {{"region.ini", "PACKAGENAME = r\n"}}, {"places"}, "p${X}",
       {"EN"}, "cannot stand in the dataset configuration"},
      {"a language that is no key", {{"region.ini", "PACKAGENAME = r\n"}}, {"places"}, "places", {"E=N"},
       "the language 'E=N' cannot name keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    for (const auto& file : c.files)
      dir.write("maps/" + file.first, file.second);
    const fs::path path = dir / "maps" / "region.ini";
    // Listed before the editor runs, so that a working copy or any other file it leaves shows up
    // as a difference at the end.
    const Items files = listing(dir / "maps");
    DatasetConfiguration configuration;
    std::string error;
    // Reading must succeed in every case here; the refusal has to come from addCollection or from
    // write.
    ASSERT_TRUE(configuration.read(path.string(), error)) << error;
    const bool added =
        configuration.addCollection((dir / "maps" / c.base).string(), c.layers, c.languages, "place.png", error);
    // write runs only if the addition was accepted, so error holds the message of the step that
    // refused.
    const bool written = added && configuration.write(error);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    // Matters most for the names with line feeds, which the message quotes.
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    for (const auto& file : c.files)
      EXPECT_EQ(slurp(dir / "maps" / file.first), file.second) << file.first << " changed";
    EXPECT_EQ(listing(dir / "maps"), files) << "something was left beside the configuration";
  }
}

// What the path names is edited in place: a link's target with the link
// kept, the mode and the owner kept; what is no regular file, or may not be
// written, or would be read enciphered, is refused before anything else.
TEST(ConfigurationEdit, KeepsTheFileAndRefusesWhatIsNoConfigurationFile) {
  const std::string region = "PACKAGENAME = r\nPASSWORD = secret\n";
  // A whole edit with a fresh editor, for a collection "places" beside the path. The chain stops
  // at the first step that fails, so error tells of that step and later ones do not run.
  auto add = [](const fs::path& path, std::string& error) {
    DatasetConfiguration configuration;
    return configuration.read(path.string(), error) &&
           configuration.addCollection((path.parent_path() / "places").string(), {"places"}, {"EN"}, "", error) &&
           configuration.write(error);
  };
  {
    SCOPED_TRACE("a private file of another owner");
    testsupport::TempDir dir;
    const fs::path path = dir.write("region.ini", region);
    // A file put in place of the old one would get its mode from the process's defaults, so a
    // private file might become readable by others. The edit has to carry 0600 over.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // Only root may give a file away, so the owner is changed and checked under root alone; other
    // users still test the mode.
    const bool root = ::geteuid() == 0;
    if (root) {
      // User and group differ from each other, so an edit that mixed up the two would fail the
      // checks below.
      ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    }
    std::string error;
    ASSERT_TRUE(add(path, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    // Shows that the edit took place; the mode and owner of an untouched file would prove nothing.
    EXPECT_NE(slurp(path).find("LOCAL_SHAPE_TOC_BASENAME_0 = places"), std::string::npos);
  }
  {
    SCOPED_TRACE("a link");
    testsupport::TempDir dir;
    // Target and link lie in different folders, so it shows which of the two places the editor
    // works in.
    const fs::path target = dir.write("real/region.ini", region);
    fs::create_directories(dir / "maps");
    const fs::path link = dir / "maps" / "region.ini";
    fs::create_symlink(target, link);
    std::string error;
    ASSERT_TRUE(add(link, error)) << error;
    // Replacing the path itself would turn the link into a plain file and leave the target with
    // its old text. The checks ask for the reverse: the same link, the new text in the target, and
    // no working copy beside the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_NE(slurp(target).find("LOCAL_SHAPE_TOC_BASENAME_0 = "), std::string::npos);
    EXPECT_EQ(listing(dir / "real"), Items{"region.ini"});
  }
  // make sets up the path inside a fresh temporary folder and returns it; refusal is a part of the
  // expected message.
  struct Refused {
    const char* name;
    std::function<fs::path(const testsupport::TempDir&)> make;
    std::string refusal;
  };
  const std::vector<Refused> refused = {
      {"a FIFO",
       [](const testsupport::TempDir& dir) {
         // Opening a FIFO to read blocks until someone writes to it. The editor must therefore
         // look at the kind of file before opening it, or this test would hang.
         const fs::path path = dir / "region.ini";
         EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
         return path;
       },
       "is a FIFO, not a configuration file"},
      {"a device", [](const testsupport::TempDir&) { return fs::path("/dev/null"); }, "is a device"},
      {"a folder",
       [](const testsupport::TempDir& dir) {
         fs::create_directories(dir / "region.ini");
         return dir / "region.ini";
       },
       "is a folder"},
      {"a read-only file",
       [&](const testsupport::TempDir& dir) {
         // Root can open such a file for writing in spite of its mode. When the test runs as root,
         // trying to open the file would not reveal that it is read-only; the mode bits do.
         const fs::path path = dir.write("region.ini", region);
         EXPECT_EQ(::chmod(path.c_str(), 0444), 0);
         return path;
       },
       "is read-only"},
      {"a name read enciphered",
       [&](const testsupport::TempDir& dir) { return dir.write("region.conf", region); },
       "as an enciphered configuration"},
      {"a link to a FIFO",
       [](const testsupport::TempDir& dir) {
         // The kind that counts is that of the link's target, so a link must not hide the FIFO
         // behind it.
         EXPECT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
         fs::create_symlink(dir / "pipe", dir / "region.ini");
         return dir / "region.ini";
       },
       "is a FIFO"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    testsupport::TempDir dir;
    const fs::path path = r.make(dir);
    // Taken after make has run, so the file, folder or FIFO it created belongs to the expected
    // listing.
    const Items files = fs::is_directory(path.parent_path()) ? listing(path.parent_path()) : Items{};
    // Read only from a regular file, since slurp on a FIFO would block just as the editor would.
    const std::string content = fs::is_regular_file(path) ? slurp(path) : std::string();
    std::string error;
    EXPECT_FALSE(add(path, error));
    EXPECT_NE(error.find(r.refusal), std::string::npos) << error;
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(slurp(path), content);
    }
    // The device case has /dev as its folder, whose entries can change at any moment for reasons
    // outside the test.
    if (path.parent_path() != "/dev") {
      EXPECT_EQ(listing(path.parent_path()), files);
    }
  }
}

// Eight editors at once: each waits for the one before, and every
// collection is registered once.
TEST(ConfigurationEdit, ConcurrentEditsAllLand) {
  testsupport::TempDir dir;
  const fs::path path = dir.write("maps/region.ini", "PACKAGENAME = r\n\n[FLASH_BUTTONS]\nNAME_EN_0 = r\n");
  constexpr int kEditors = 8;
  // Sized before the threads start: each writes to its own element, so no lock is needed, and the
  // strings are read only after all threads are joined.
  std::vector<std::string> errors(kEditors);
  std::vector<std::thread> editors;
  // The index is captured by value because the loop changes it while threads run. The rest goes by
  // reference, which holds because every thread is joined before these locals end.
  for (int i = 0; i < kEditors; ++i)
    editors.emplace_back([&, i] {
      // Every thread has its own editor, so the file is all they share. Two editors that both read
      // it before either wrote would each pick the same free place in the list, and the later
      // write would drop the earlier collection. The wait must therefore cover the whole span from
      // read to write.
      DatasetConfiguration configuration;
      const std::string name = "set" + std::to_string(i);
      if (!configuration.read(path.string(), errors[i]) ||
          !configuration.addCollection((dir / "maps" / name).string(), {name}, {"DE", "EN"}, "place.png",
                                       errors[i]) ||
          !configuration.write(errors[i]))
        return;
      // Set only at the end, so an element that is empty or holds a message marks an editor that
      // did not finish.
      errors[i] = "ok";
    });
  for (std::thread& t : editors)
    t.join();
  for (int i = 0; i < kEditors; ++i)
    EXPECT_EQ(errors[i], "ok") << i;
  INIFile ini;
  ASSERT_TRUE(ini.loadINI(path.string(), false, ""));
  Items names = ini.getGroup<std::string>("LOCAL_SHAPE_TOC_BASENAME");
  // The order in which the threads get their turn is open, so the names are sorted. With one digit
  // each, set0 to set7 sort as they are counted; beyond ten, "set10" would come before "set2" and
  // the expected list would need sorting too.
  std::sort(names.begin(), names.end());
  Items expected;
  for (int i = 0; i < kEditors; ++i)
    expected.push_back("set" + std::to_string(i));
  EXPECT_EQ(names, expected);
  // Eight items, one per editor: none lost and none entered twice. The key that was there before
  // must also have outlived all eight edits.
  EXPECT_EQ(ini.getGroup<std::string>("SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_DE").size(), 8u);
  EXPECT_EQ(ini.getString("FLASH_BUTTONS/NAME_EN_0"), "r");
  EXPECT_EQ(listing(dir / "maps"), Items{"region.ini"});
}

// A collection takes a number no other collection of the configuration
// uses (the first one 0, as without a configuration); a number given by
// hand that another uses is refused; groups that another collection's
// layer, or this one's, would take with its own are refused.
TEST(ConfigurationEdit, PicksCollectionNumbersAndGroupsThatDoNotClash) {
  // The steps build on one another: each collection added here takes up numbers and groups for the
  // later ones, so their order cannot be changed freely.
  testsupport::TempDir dir;
  const fs::path path = dir.write("maps/region.ini", "PACKAGENAME = r\n");
  // Asks for a number with a newly read configuration and writes nothing, so it can be repeated
  // without changing what follows.
  auto prepare = [&](const std::string& name, const std::string& group, std::optional<std::uint32_t> given,
                     std::uint32_t& number, std::string& error) {
    DatasetConfiguration configuration;
    return configuration.read(path.string(), error) &&
           configuration.prepareCollection((dir / "maps" / name).string(), {group}, given, number, error);
  };
  // Registers the collection. A failing ASSERT leaves only this lambda, and the test goes on with
  // its next statement.
  auto add = [&](const std::string& name, const std::string& group) {
    DatasetConfiguration configuration;
    std::string error;
    ASSERT_TRUE(configuration.read(path.string(), error)) << error;
    ASSERT_TRUE(configuration.addCollection((dir / "maps" / name).string(), {group}, {"EN"}, "", error)) << error;
    ASSERT_TRUE(configuration.write(error)) << error;
  };
  // Neither 0 nor any other number expected below, so the check for 0 proves that
  // prepareCollection set it.
  std::uint32_t number = 99;
  std::string error;
  ASSERT_TRUE(prepare("alps-places", "alps_places", std::nullopt, number, error)) << error;
  EXPECT_EQ(number, 0u);
  // The first collection, built as collection 0 with ids running on into 1.
  {
    shapebuilder::ShapeCollection both;
    // The collection number is the part of an id above its low 16 bits. Ids 1 and 2 belong to
    // number 0, and (1 << 16) + 1 = 65537 belongs to number 1, so this one collection takes up
    // both.
    for (std::uint32_t id : {1u, 2u, (1u << 16) + 1})
      both.addShape("EN", {"alps_places"}, "p", id, 0, "x");
    both.write((dir / "maps" / "alps-places").string(), 2);
  }
  add("alps-places", "alps_places");

  ASSERT_TRUE(prepare("rivers", "rivers", std::nullopt, number, error)) << error;
  EXPECT_EQ(number, 2u) << "0 and 1 hold the first collection's ids";
  // A number given by hand need not be the next free one; 7 is unused and is taken as it is.
  ASSERT_TRUE(prepare("rivers", "rivers", 7u, number, error)) << error;
  EXPECT_EQ(number, 7u);
  // Number 1 must be refused like 0, although the collection was started as 0 and reaches 1 only
  // through its last id.
  for (std::uint32_t taken : {0u, 1u}) {
    EXPECT_FALSE(prepare("rivers", "rivers", taken, number, error));
    EXPECT_EQ(error, "--collection " + std::to_string(taken) +
                         ": the collection 'alps-places' of the dataset configuration " + path.string() +
                         " numbers its shapes with " + std::to_string(taken) +
                         " already; leave --collection out and the builder takes a free number");
  }
  // Ids 131073 to 131075, all in number 2, the one offered to this collection above.
  collectionFiles(dir / "maps" / "rivers", (2u << 16) + 1, 3, "rivers");
  add("rivers", "rivers");
  // Added again, a collection keeps its number; a third takes the next.
  ASSERT_TRUE(prepare("rivers", "rivers", std::nullopt, number, error)) << error;
  // The ids already in its own files do not count as a clash; if they did, a rebuild would move to
  // number 3.
  EXPECT_EQ(number, 2u);
  ASSERT_TRUE(prepare("lakes", "lakes", std::nullopt, number, error)) << error;
  EXPECT_EQ(number, 3u);

  // "places" lies inside "alps_places": its layer would take that group.
  EXPECT_FALSE(prepare("places", "places", std::nullopt, number, error));
  EXPECT_EQ(error, "the group 'places' is part of the group 'alps_places' of the collection 'alps-places' of the "
                   "dataset configuration: the layer 'places' would take that group's shapes too; give the shapes "
                   "another --group");
  // The layer "rivers" would take "big_rivers".
  EXPECT_FALSE(prepare("big-rivers", "big_rivers", std::nullopt, number, error));
  EXPECT_EQ(error, "the layer 'rivers' of the dataset configuration (SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN_1) "
                   "takes the groups whose name holds 'rivers', the group 'big_rivers' too; give the shapes another "
                   "--group");
  // A configured collection whose files are gone: its numbers are unknown.
  fs::remove(dir / "maps" / "rivers.toc");
  // The same request got number 3 a moment ago. With the table gone the editor cannot tell which
  // numbers are taken, and it refuses rather than hand out one that might be in use.
  EXPECT_FALSE(prepare("lakes", "lakes", std::nullopt, number, error));
  EXPECT_NE(error.find("cannot read the collection 'rivers' that the dataset configuration"), std::string::npos)
      << error;
}

namespace {

// A collection's table of contents with one shape under each group path.
void collectionAt(const fs::path& base, std::uint32_t number, const std::vector<Items>& paths) {
  // Unlike collectionFiles, this takes whole paths, so shapes can lie in nested groups.
  shapebuilder::ShapeCollection collection;
  // The first id of the collection: 1 for number 0, 65537 for number 1.
  std::uint32_t id = (number << 16) + 1;
  // The id is raised after the call, not within it, because the arguments use it twice and their
  // order of evaluation is not fixed.
  for (const Items& path : paths)
    collection.addShape("EN", path, "shape " + std::to_string(id), id, 0, "x"), ++id;
  fs::create_directories(base.parent_path());
  collection.write(base.string(), 2);
}

// Every group path "top/sub" a build with these paths makes, as the tool
// gives them to prepareCollection.
Items categoriesOf(const std::vector<Items>& paths) {
  // Each path gives all its prefixes: places, North, Northern Italy becomes "places",
  // "places/North" and "places/North/Northern Italy". A prefix that several paths share is entered
  // once, at its first appearance.
  Items categories;
  for (const Items& path : paths) {
    std::string category;
    for (const std::string& part : path) {
      category += (category.empty() ? "" : "/") + part;
      if (std::find(categories.begin(), categories.end(), category) == categories.end())
        categories.push_back(category);
    }
  }
  return categories;
}

} // namespace

// A layer takes every group whose path holds its pattern: a collection
// whose sub-groups (from --group-field) hold another layer's name is
// refused, as one whose layer lies in another collection's groups is, in
// either order; so is a group named like a layer of another language. The
// configuration stays as it was.
TEST(ConfigurationEdit, RefusesGroupsThatAnotherLayerWouldTakeInEitherOrder) {
  // Two collections in turn: the first is built and registered, the second only prepared. Empty
  // firstLayers means that the configuration text alone sets the scene; empty secondLayers means
  // that the first collection is prepared again.
  struct Case {
    const char* what;
    std::string configuration;
    Items firstLayers;
    std::vector<Items> firstPaths;
    Items secondLayers;
    std::vector<Items> secondPaths;
    std::string error; // empty: accepted
  };
  const std::string plain = "PACKAGENAME = r\n";
  // A pattern matches anywhere in the path, so 'Italy' also takes "places/North/Northern Italy",
  // and an equal name counts as held too: 'France' is refused after 'France'. Both orders are
  // tried because the first collection's layer may take the second's groups or the other way
  // round, and each has its own message. In the last case only the German list has a layer Gipfel,
  // yet it counts although the other additions here use EN.
  const Case cases[] = {
      {"a layer Italy, then places by country", plain, {"Italy"}, {{"Italy"}}, {"places"},
       {{"places", "Italy"}, {"places", "France"}},
       "the layer 'Italy' of the dataset configuration (SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN_0) takes the "
       "groups whose name holds 'Italy', the group 'places/Italy' too; give the shapes another --group or "
       "--group-field"},
      {"places by country, then a layer Italy", plain, {"places"}, {{"places", "Italy"}, {"places", "France"}},
       {"Italy"}, {{"Italy"}},
       "the group 'Italy' is part of the group 'places/Italy' of the collection 'first' of the dataset "
       "configuration: the layer 'Italy' would take that group's shapes too; give the shapes another --group"},
      {"a layer Italy, then places of other countries", plain, {"Italy"}, {{"Italy"}}, {"places"},
       {{"places", "France"}, {"places", "Spain", "Catalonia"}}, ""},
      {"a layer Italy, then a country that holds its name deeper down", plain, {"Italy"}, {{"Italy"}}, {"places"},
       {{"places", "North", "Northern Italy"}},
       "the layer 'Italy' of the dataset configuration (SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN_0) takes the "
       "groups whose name holds 'Italy', the group 'places/North/Northern Italy' too; give the shapes another "
       "--group or --group-field"},
      {"country layers from the values, then one of them as a group", plain, {"Italy", "France"},
       {{"Italy"}, {"France"}}, {"France"}, {{"France"}},
       "the group 'France' is part of the group 'France' of the collection 'first' of the dataset configuration: "
       "the layer 'France' would take that group's shapes too; give the shapes another --group"},
      {"the same collection added again", plain, {"Italy"}, {{"Italy"}}, {}, {}, ""},
      {"a group named like the layer of another language",
       "SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_DE_0 = Summits:Gipfel\n"
       "SHAPETREE_SHAPELAYER/LAYER_TO_BUTTON_ICON_DE_0 = Gipfel:summit.png\n"
       "SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN_0 = Summits:Summits\n",
       {}, {}, {"Gipfel"}, {{"Gipfel"}},
       "the layer 'Gipfel' of the dataset configuration (SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_DE_0) shows the "
       "groups whose name holds 'Summits', and a layer 'Gipfel' of these shapes would take its place; give the "
       "shapes another --group"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const fs::path path = dir.write("maps/region.ini", c.configuration);
    std::string error;
    if (!c.firstLayers.empty()) {
      // Files first, then the entry: preparing the second collection reads the groups from this
      // table, and a missing one would be refused for another reason.
      collectionAt(dir / "maps" / "first", 0, c.firstPaths);
      DatasetConfiguration configuration;
      ASSERT_TRUE(configuration.read(path.string(), error)) << error;
      ASSERT_TRUE(configuration.addCollection((dir / "maps" / "first").string(), c.firstLayers, {"EN"}, "", error))
          << error;
      ASSERT_TRUE(configuration.write(error)) << error;
    }
    // Taken after the first collection was added, since that edit is meant to change the file.
    const std::string before = slurp(path);
    // Added again: the first collection with its own layers.
    const bool again = c.secondLayers.empty();
    const std::string second = again ? "first" : "second";
    const Items layers = again ? c.firstLayers : c.secondLayers;
    const Items categories = categoriesOf(again ? c.firstPaths : c.secondPaths);
    DatasetConfiguration configuration;
    ASSERT_TRUE(configuration.read(path.string(), error)) << error;
    // Must be passed to receive the number; this test looks only at acceptance and message.
    std::uint32_t number = 0;
    // The layers name only the top group "places", so a clash with 'Italy' can be seen only
    // through the categories, which also list "places/Italy".
    const bool prepared =
        configuration.prepareCollection((dir / "maps" / second).string(), layers, std::nullopt, number, error, categories);
    if (c.error.empty()) {
      EXPECT_TRUE(prepared) << error;
    } else {
      EXPECT_FALSE(prepared);
      // The whole message is compared, so the layer, key and group it names must be the right
      // ones.
      EXPECT_EQ(error, c.error);
    }
    // Holds for accepted cases as well: prepareCollection only checks, and the file changes no
    // earlier than write.
    EXPECT_EQ(slurp(path), before);
  }
}

// A copy of the configuration that a killed editor left beside it goes at
// the next edit; other files that merely look alike stay.
TEST(ConfigurationEdit, RemovesTheCopyAKilledEditorLeft) {
  // A working copy is named with a leading dot, the configuration's file name, ".partial-" and six
  // characters. Only the first file below fits. The others miss by one trait each: another
  // configuration's name, seven characters at the end, and no leading dot.
  testsupport::TempDir dir;
  const fs::path path = dir.write("maps/region.ini", "PACKAGENAME = r\n");
  dir.write("maps/.region.ini.partial-a1B2c3", std::string(4096, 'x'));
  dir.write("maps/.other.ini.partial-a1B2c3", "x");
  dir.write("maps/.region.ini.partial-longer1", "x");
  dir.write("maps/region.ini.partial-a1B2c3", "x");
  DatasetConfiguration configuration;
  std::string error;
  ASSERT_TRUE(configuration.read(path.string(), error)) << error;
  // Checked right after read, before anything is added, so the removal belongs to reading and does
  // not wait for a write.
  EXPECT_EQ(listing(dir / "maps"), (Items{".other.ini.partial-a1B2c3", ".region.ini.partial-longer1", "region.ini",
                                          "region.ini.partial-a1B2c3"}));
  ASSERT_TRUE(configuration.addCollection((dir / "maps" / "places").string(), {"places"}, {"EN"}, "", error));
  ASSERT_TRUE(configuration.write(error)) << error;
  // The configuration and the three files that merely look alike.
  EXPECT_EQ(listing(dir / "maps").size(), 4u) << "the edit leaves no copy of its own";
}

// A configuration of two names: replacing it would part them, the other
// name keeping the old text. Refused in one line, both names as they were.
TEST(ConfigurationEdit, RefusesAConfigurationOfSeveralNames) {
  testsupport::TempDir dir;
  const fs::path path = dir.write("maps/region.ini", "PACKAGENAME = r\n");
  // A hard link is a second name for the same file, not a pointer to a path. Unlike a symbolic
  // link, it cannot be followed to one target that keeps both names together.
  fs::create_hard_link(path, dir / "maps" / "alias.ini");
  DatasetConfiguration configuration;
  std::string error;
  // Refused already at read, so no collection is built for a configuration that could not take it.
  EXPECT_FALSE(configuration.read(path.string(), error));
  EXPECT_EQ(error, "the dataset configuration " + path.string() +
                       " has 2 names (hard links), and an edit would leave the others with the old text; edit a "
                       "copy, or remove the other names first");
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(slurp(path), "PACKAGENAME = r\n");
  EXPECT_EQ(slurp(dir / "maps" / "alias.ini"), "PACKAGENAME = r\n");
  fs::remove(dir / "maps" / "alias.ini");
  // The same object is used again: a refused read leaves it fit for another try, and with one name
  // left the file is accepted.
  EXPECT_TRUE(configuration.read(path.string(), error)) << error;
}
