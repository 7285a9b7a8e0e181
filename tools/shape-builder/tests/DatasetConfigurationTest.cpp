// Adding a collection to a dataset configuration, read back through the
// engine's own INI store as the viewer reads it.

#include "DatasetConfiguration.h"

#include "engine/foundation/ini/INIFile.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using shapebuilder::DatasetConfiguration;

namespace {

// What the dataset builder writes, shortened: file-level keys, then the
// region button and the region.
const char* const kRegion = "# Dataset configuration written by korvane-dataset-builder\n"
                            "PACKAGENAME = my-region\n"
                            "TERRAIN_NAME_0 = my-region\n"
                            "TERRAIN_DIR = .\n"
                            "\n"
                            "[FLASH_BUTTONS]\n"
                            "NAME_EN_0 = my-region\n"
                            "\n"
                            "[my-region]\n"
                            "NAME = my-region\n";

INIFile load(const std::string& text) {
  INIFile ini;
  std::istringstream in(text);
  ini.loadINI(in);
  return ini;
}

std::string written(const testsupport::TempDir& dir, const std::string& text) {
  const std::string path = (dir / "maps" / "my-region.ini").string();
  boost::filesystem::create_directories(dir / "maps");
  std::ofstream(path) << text;
  return path;
}

using Items = std::vector<std::string>;

} // namespace

// A collection beside the configuration: loaded by its name, each top group
// a layer in every language, on at start, with the icon on its button;
// every key the file had stays, and the sections stay sections.
TEST(DatasetConfiguration, AddsACollectionWithItsLayersInEveryLanguage) {
  testsupport::TempDir dir;
  DatasetConfiguration c;
  std::string error;
  ASSERT_TRUE(c.read(written(dir, kRegion), error)) << error;
  ASSERT_TRUE(c.addCollection((dir / "maps" / "my-places").string(), {"my-places", "Huts"}, {"DE", "EN", "IT"},
                              "place.png", error))
      << error;
  ASSERT_TRUE(c.write(error)) << error;
  std::ifstream in((dir / "maps" / "my-region.ini").string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, c.text());
  const INIFile ini = load(text);
  EXPECT_EQ(ini.getString("AVAILABILITY/LOCAL_TOC_SHAPEFILE"), "1");
  EXPECT_EQ(ini.getString("SHAPE_DIR"), ".");
  EXPECT_EQ(ini.getGroup<std::string>("LOCAL_SHAPE_TOC_BASENAME"), Items{"my-places"});
  for (const char* language : {"DE", "EN", "IT"}) {
    SCOPED_TRACE(language);
    const std::string l = language;
    EXPECT_EQ(ini.getGroup<std::string>("SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_" + l),
              (Items{"my-places:my-places", "Huts:Huts"}));
    EXPECT_EQ(ini.getGroup<std::string>("SHAPETREE_SHAPELAYER/LAYER_TO_BUTTON_ICON_" + l),
              (Items{"my-places:place.png", "Huts:place.png"}));
    EXPECT_EQ(ini.getString("SHAPETREE_SHAPELAYER/ENABLE_LAYERS_" + l), "my-places,Huts");
  }
  EXPECT_EQ(ini.getString("PACKAGENAME"), "my-region");
  EXPECT_EQ(ini.getString("FLASH_BUTTONS/NAME_EN_0"), "my-region");
  EXPECT_EQ(ini.getString("my-region/NAME"), "my-region");
  EXPECT_FALSE(ini.hasParam("FLASH_BUTTONS/SHAPE_DIR"));
  EXPECT_FALSE(ini.hasParam("my-region/LOCAL_SHAPE_TOC_BASENAME_0"));
  std::vector<std::string> files;
  for (const auto& entry : boost::filesystem::directory_iterator(dir / "maps"))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, Items{"my-region.ini"}) << "nothing but the configuration is left";
}

// Added again, a collection keeps its place and its layers are not doubled;
// a second collection follows the first, in another folder by its path
// from the shapes folder; the layers already on stay on.
TEST(DatasetConfiguration, AddingAgainKeepsOneEntryAndAnotherCollectionFollows) {
  testsupport::TempDir dir;
  const std::string path = written(dir, kRegion);
  std::string error;
  {
    DatasetConfiguration c;
    ASSERT_TRUE(c.read(path, error)) << error;
    ASSERT_TRUE(c.addCollection((dir / "maps" / "my-places").string(), {"my-places"}, {"EN"}, "", error));
    ASSERT_TRUE(c.write(error)) << error;
  }
  // The build makes the collection's folder before it is added.
  boost::filesystem::create_directories(dir / "rivers");
  for (int again = 0; again < 2; ++again) {
    DatasetConfiguration c;
    ASSERT_TRUE(c.read(path, error)) << error;
    ASSERT_TRUE(c.addCollection((dir / "maps" / "my-places").string(), {"my-places"}, {"EN"}, "place.png", error));
    ASSERT_TRUE(c.addCollection((dir / "rivers" / "rivers").string(), {"Rivers"}, {"EN"}, "", error));
    ASSERT_TRUE(c.write(error)) << error;
  }
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const INIFile ini = load(text);
  EXPECT_EQ(ini.getGroup<std::string>("LOCAL_SHAPE_TOC_BASENAME"), (Items{"my-places", "../rivers/rivers"}));
  EXPECT_EQ(ini.getGroup<std::string>("SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_EN"),
            (Items{"my-places:my-places", "Rivers:Rivers"}));
  EXPECT_EQ(ini.getGroup<std::string>("SHAPETREE_SHAPELAYER/LAYER_TO_BUTTON_ICON_EN"), Items{"my-places:place.png"});
  EXPECT_EQ(ini.getString("SHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN"), "my-places,Rivers");
  EXPECT_FALSE(ini.hasParam("SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER_DE_0"));
}

// A group whose name a layer definition cannot hold is refused with the
// reason; a configuration that is not there stops the work before it.
TEST(DatasetConfiguration, RefusesWhatItCannotWrite) {
  testsupport::TempDir dir;
  DatasetConfiguration c;
  std::string error;
  EXPECT_FALSE(c.read((dir / "none.ini").string(), error));
  EXPECT_EQ(error, "cannot read the dataset configuration " + (dir / "none.ini").string() +
                       ": No such file or directory");
  ASSERT_TRUE(c.read(written(dir, kRegion), error)) << error;
  for (const char* group : {"Huts: high", "a,b", " padded"}) {
    SCOPED_TRACE(group);
    EXPECT_FALSE(c.addCollection((dir / "maps" / "x").string(), {group}, {"EN"}, "", error));
    EXPECT_EQ(error, "the group '" + std::string(group) +
                         "' cannot name a layer of the dataset configuration (no ':' or ',' and no blanks at "
                         "its ends); give the shapes another --group");
  }
}

// The name the collection is listed under leads the viewer to its files: the
// viewer joins the shapes folder as spelt and the name, and the system walks
// a ".." from the folder as it is on the disk. Where that does not reach the
// collection (a missing or linked shapes folder, a NUL byte), the name is the
// collection's absolute path.
TEST(DatasetConfiguration, NamesTheCollectionSoThatTheViewerFindsIt) {
  struct Case {
    const char* what;
    std::string shapeDir;
    const char* collection;  // below the temporary folder
    bool made;               // its folder exists
    const char* name;        // expected; empty: the absolute path
  };
  const Case cases[] = {
      {"beside the configuration", ".", "maps/places", true, "places"},
      {"in a folder beside", ".", "rivers/rivers", true, "../rivers/rivers"},
      {"below, its folder not yet made", ".", "maps/new/places", false, "new/places"},
      {"beside, its folder not yet made", ".", "lakes/lakes", false, ""},
      {"a shapes folder that is there", "shapes", "maps/places", true, "../places"},
      {"a shapes folder that is missing", "gone", "maps/places", true, ""},
      {"a missing folder of two characters", "?.", "maps/places", true, ""},
      {"another one", "[.", "maps/places", true, ""},
      {"a linked shapes folder", "linked", "maps/places", true, ""},
      {"a NUL byte", std::string(".\0", 2), "maps/places", true, ""},
      {"an empty value, which names no folder", "", "maps/places", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    boost::filesystem::create_directories(dir / "maps" / "shapes");
    boost::filesystem::create_directories(dir / "elsewhere" / "deeper");
    boost::filesystem::create_symlink(dir / "elsewhere" / "deeper", dir / "maps" / "linked");
    const std::string path = written(dir, "SHAPE_DIR = " + c.shapeDir + "\n" + kRegion);
    const boost::filesystem::path base = dir / c.collection;
    if (c.made) {
      boost::filesystem::create_directories(base.parent_path());
      std::ofstream((base.string() + ".toc").c_str()) << "TOC";
    }
    DatasetConfiguration configuration;
    std::string error;
    ASSERT_TRUE(configuration.read(path, error)) << error;
    const std::string name = configuration.collectionName(base.string());
    EXPECT_EQ(name, *c.name ? std::string(c.name) : base.lexically_normal().string());
    if (!c.made)
      continue;
    // As the viewer looks for it.
    const boost::filesystem::path named(name + ".toc");
    if (c.shapeDir.empty()) {
      EXPECT_TRUE(named.is_absolute());
      continue;
    }
    const boost::filesystem::path spelt =
        c.shapeDir == "." ? dir / "maps" : boost::filesystem::absolute(c.shapeDir, dir / "maps");
    boost::system::error_code ec;
    EXPECT_TRUE(boost::filesystem::equivalent(named.is_absolute() ? named : spelt / named, base.string() + ".toc", ec));
  }
}
