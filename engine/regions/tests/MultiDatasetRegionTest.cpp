// Reading one region of the regions file, its defaults and derived values,
// and the switch between languages.

#include "engine/foundation/ini/INIFile.h"
#include "engine/regions/MultiDatasetRegion.h"
#include "engine/regions/RegionSettings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

// The two keys every region needs.
const std::string kPlaced = "CAMERA_POS=(37.58, -105.48, 4400)\nELLIPSOID_CENTER=(443000, 4160000, 3000)\n";

// Parses the text from a stream, so a case needs no file on disk. Keys placed before the first
// section header are top-level keys.
INIFile fileOf(const std::string& text) {
  INIFile ini;
  std::istringstream in(text);
  ini.loadINI(in);
  return ini;
}

// One group G holding the placement and `keys`.
INIFile groupOf(const std::string& keys) { return fileOf("[G]\n" + kPlaced + keys); }

} // namespace

TEST(MultiDatasetRegion, SectionsAreOrderedByBytes) {
  // A section is the part of a key before its first slash: alpha/NAME and alpha/x/y both give
  // alpha, listed once, while ASSET_PATH and TOP have no slash and give nothing. Zeta comes first
  // because the byte of an upper-case Z is smaller than that of a lower-case a.
  const INIFile ini = fileOf("ASSET_PATH=x\nTOP=1\nbeta/NAME=b\nalpha/NAME=a\nZeta/NAME=z\nalpha/x/y=1\n");
  EXPECT_EQ(MultiDatasetRegion::regionSections(ini), (std::vector<std::string>{"Zeta", "alpha", "beta"}));
  EXPECT_TRUE(MultiDatasetRegion::regionSections(fileOf("ASSET_PATH=x\nTOP=1\n")).empty());
}

TEST(MultiDatasetRegion, MissingKeysTakeTheirDefaults) {
  // Only the two placement keys are present, so each value checked below is a default, apart from
  // the section name and the two positions.
  const INIFile ini = groupOf("");
  const MultiDatasetRegion region("G", ini);
  EXPECT_EQ(region.getSection(), "G");
  EXPECT_EQ(region.getName(), "unnamed");
  EXPECT_EQ(region.getRegionName(), "unnamed");
  EXPECT_EQ(region.getServerPort(), 80);
  EXPECT_TRUE(region.usesHttpProtocol());
  EXPECT_FALSE(region.usesStatelessProtocol());
  // The prefix is the collection id followed by an underscore, so a missing id leaves the
  // underscore alone; further down, abc gives abc_.
  EXPECT_EQ(region.getCollectionPrefix(), "_");
  EXPECT_EQ(region.getTerrainStyles(), std::vector<std::string>{"summer=texturemap"});
  EXPECT_EQ(region.getCategory(), "trekking");
  EXPECT_EQ(region.getMapShadowColor(), "#ff000000");
  EXPECT_EQ(region.getMapMarkerPosition().x, 91);
  EXPECT_EQ(region.getMapMarkerPosition().y, 181);
  EXPECT_EQ(region.getSortIndex(), 0);
  EXPECT_EQ(region.getRegionState(), 0u);
  EXPECT_EQ(region.getCameraHeading(), 0.0f);
  EXPECT_EQ(region.getCameraPosition().z, 4400);
  EXPECT_EQ(region.getEllipsoidCenter().y, 4160000);
  EXPECT_TRUE(region.getLocalDatasets().empty());
  // The display name falls back to the title, which is empty here, and not to the name with its
  // default of unnamed.
  EXPECT_EQ(region.getDisplayName(), "");
}

TEST(MultiDatasetRegion, ValuesReadAsWritten) {
  // ASSET_PATH stands before the section header: the region reads it from the top level of the
  // file and the other values from its own group.
  const INIFile ini = fileOf("ASSET_PATH=/persist\n[G]\n" + kPlaced +
                             "NAME=blanca\nREGION_NAME=sangre\nSURROUNDING_NAME=colorado\nSERVER_NAME=data.example\n"
                             "SERVER_PORT=-5\nHTTP_PROTOCOL=0\nSTATELESS_PROTOCOL=2\nCOLLECTION_ID=abc\n"
                             "LANGUAGE_ID=en\nBBNAME=bb\nDISKCACHE_PATH=cache/abc\nCOUNTRY_0=us\nCOUNTRY_1=de\n"
                             "IGNORE_PERSISTENT_FILE=skip.ini\nCAMERA_HEADING=90\nCAMERA_PITCH=-45\n"
                             "ELLIPSOID_UTM=13\nELLIPSOID_LENGTHX=100\nELLIPSOID_LENGTHY=200\nELLIPSOID_LENGTHZ=50\n"
                             "ELLIPSOID_ROTATION=0.5\nMAP_MARKER_POS=(37.5, -105.5)\nMAP_STROKE_COLOR=#ffffffff\n"
                             "MAP_SHADOW_COLOR=\nSORT_INDEX=7\nIMAGENAME=alps_summer.png\nTITLE_EN=Blanca\n");
  const MultiDatasetRegion region("G", ini);
  EXPECT_EQ(region.getAssetPath(), "/persist");
  EXPECT_EQ(region.getName(), "blanca");
  EXPECT_EQ(region.getRegionName(), "sangre");
  EXPECT_EQ(region.getSurroundingName(), "colorado");
  EXPECT_EQ(region.getServerName(), "data.example");
  // The port is taken as written, without a range check, so a negative number comes through
  // unchanged.
  EXPECT_EQ(region.getServerPort(), -5);
  EXPECT_FALSE(region.usesHttpProtocol());
  // The value 2 reads as true, so a flag is not limited to 0 and 1.
  EXPECT_TRUE(region.usesStatelessProtocol());
  EXPECT_EQ(region.getCollectionPrefix(), "abc_");
  EXPECT_EQ(region.getBoundingBoxName(), "bb");
  EXPECT_EQ(region.getDiskCachePath(), "cache/abc");
  EXPECT_EQ(region.getCountries(), (std::vector<std::string>{"us", "de"}));
  EXPECT_EQ(region.getIgnoredPersistentFiles(), std::vector<std::string>{"skip.ini"});
  // Camera angles are written in degrees and kept in radians: 90 becomes pi/2, about 1.5708, and
  // -45 becomes -pi/4, about -0.7854. The ellipsoid rotation below is not converted; 0.5 stays
  // 0.5.
  EXPECT_NEAR(region.getCameraHeading(), 1.5707963, 1e-6);
  EXPECT_NEAR(region.getCameraPitch(), -0.7853982, 1e-6);
  EXPECT_EQ(region.getEllipsoidUtmZone(), 13);
  EXPECT_EQ(region.getEllipsoidLengths().x, 100);
  EXPECT_EQ(region.getEllipsoidLengths().z, 50);
  EXPECT_DOUBLE_EQ(region.getEllipsoidRotation(), 0.5);
  EXPECT_EQ(region.getMapMarkerPosition().x, 37.5);
  EXPECT_EQ(region.getMapStrokeColor(), "#ffffffff");
  // The key is present but empty, and the default colour applies just as if the key were missing.
  EXPECT_EQ(region.getMapShadowColor(), "#ff000000");
  EXPECT_EQ(region.getSortIndex(), 7);
  EXPECT_EQ(region.getDetailImageName(), "alps_detail_summer.png");
  // Only TITLE_EN is given, next to LANGUAGE_ID=en. The title is filled by construction alone,
  // with no call of switchToLanguage, and the display name follows it.
  EXPECT_EQ(region.getTitle(), "Blanca");
  EXPECT_EQ(region.getDisplayName(), "Blanca");
}

TEST(MultiDatasetRegion, CategoryFollowsTheNameUnlessGiven) {
  // The category comes from the ending of the name, underscore included: tirol_ski and _ski match,
  // plain ski does not. Case matters, so tirol_SKI keeps the default trekking. A CATEGORY key wins
  // over the name.
  const struct {
    const char* keys;
    const char* category;
  } cases[] = {
      {"NAME=tirol_ski\n", "ski"},       {"NAME=tirol_SKI\n", "trekking"},
      {"NAME=tirol_mtb\n", "mtb"},       {"NAME=ski\n", "trekking"},
      {"NAME=_ski\n", "ski"},            {"NAME=tirol_ski\nCATEGORY=winter\n", "winter"},
  };
  for (const auto& c : cases) {
    const INIFile ini = groupOf(c.keys);
    EXPECT_EQ(MultiDatasetRegion("G", ini).getCategory(), c.category) << c.keys;
  }
}

TEST(MultiDatasetRegion, TerrainStylesFromListsOrOneParenthesisedEntry) {
  using Styles = std::vector<std::string>;
  // Indexed keys give one style each. A single entry that opens with a parenthesis is split, so (
  // summer=tex , winter=snow ) gives two styles, whereas plain=one is kept whole. Only the first
  // equals sign of a line separates key and value, which is why the styles can contain one.
  const struct {
    const char* keys;
    Styles styles;
  } cases[] = {
      {"", {"summer=texturemap"}},
      {"TERRAIN_STYLES_0=summer=tex\nTERRAIN_STYLES_1=winter=snow\n", {"summer=tex", "winter=snow"}},
      {"TERRAIN_STYLES=( summer=tex )\n", {"summer=tex"}},
      {"TERRAIN_STYLES=( summer=tex , winter=snow )\n", {"summer=tex", "winter=snow"}},
      {"TERRAIN_STYLES=(summer=tex, winter=snow)\n", {"summer=tex,", "inter=snow)"}},
      {"TERRAIN_STYLES=( )\n", {")"}},
      {"TERRAIN_STYLES=plain=one\n", {"plain=one"}},
  };
  for (const auto& c : cases) {
    const INIFile ini = groupOf(c.keys);
    EXPECT_EQ(MultiDatasetRegion("G", ini).getTerrainStyles(), c.styles) << c.keys;
  }
}

TEST(MultiDatasetRegion, EncryptionFlagsArePaddedToTheLocalDatasets) {
  using Flags = std::vector<bool>;
  // Missing flags are filled with false up to the number of datasets: one flag for three datasets
  // gives true, false, false. The list is not cut at the other end, so one dataset with two flags
  // keeps both. Code that walks the flags must not take their number for the number of datasets.
  const struct {
    const char* keys;
    Flags flags;
  } cases[] = {
      {"LOCAL_DATASET_0=a\nLOCAL_DATASET_1=b\nLOCAL_DATASET_2=c\nLOCAL_DATASET_ENCRYPTION=1\n", {true, false, false}},
      {"LOCAL_DATASET=a\n", {false}},
      {"LOCAL_DATASET=a\nLOCAL_DATASET_ENCRYPTION_0=0\nLOCAL_DATASET_ENCRYPTION_1=1\n", {false, true}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const INIFile ini = groupOf(c.keys);
    EXPECT_EQ(MultiDatasetRegion("G", ini).getLocalDatasetEncryption(), c.flags) << c.keys;
  }
}

TEST(MultiDatasetRegion, DetailImageInsertsDetailAtTheFirstUnderscore) {
  // The word goes in before the first underscore only: alps_summer_x.png splits into alps and
  // _summer_x.png and becomes alps_detail_summer_x.png. A name without an underscore is returned
  // unchanged, and DETAILIMAGENAME takes precedence over the derived name.
  const struct {
    const char* keys;
    const char* detail;
  } cases[] = {
      {"IMAGENAME=alps_summer_x.png\n", "alps_detail_summer_x.png"},
      {"IMAGENAME=alps.png\n", "alps.png"},
      {"IMAGENAME=alps_summer.png\nDETAILIMAGENAME=own.png\n", "own.png"},
  };
  for (const auto& c : cases) {
    const INIFile ini = groupOf(c.keys);
    EXPECT_EQ(MultiDatasetRegion("G", ini).getDetailImageName(), c.detail) << c.keys;
  }
}

TEST(MultiDatasetRegion, LanguageSwitchKeepsTextsTheLanguageLacks) {
  // The keys without a suffix supply the texts used before any switch. Italian translates the
  // title alone, English all five texts.
  const INIFile ini = groupOf("TITLE=Gipfel\nDISPLAY_NAME=Der Gipfel\nFEATURELIST=f\nDESCRIPTION=Beschreibung\n"
                              "WEATHER_URL=http://w\nTITLE_IT=Vetta\nTITLE_EN=Peak\nDISPLAY_NAME_EN=The peak\n"
                              "FEATURELIST_EN=fe\nDESCRIPTION_EN=Description\nWEATHER_URL_EN=http://e\n");
  MultiDatasetRegion region("G", ini);
  EXPECT_EQ(region.getTitle(), "Gipfel");
  EXPECT_EQ(region.getDisplayName(), "Der Gipfel");

  // The result is false although the title does change, because the other texts have no Italian
  // version. A caller cannot read false as nothing having happened.
  EXPECT_FALSE(region.switchToLanguage("it"));
  EXPECT_EQ(region.getTitle(), "Vetta");
  // The display name is the exception to keeping old texts: Der Gipfel is dropped for the new
  // title, while description and weather address stay German.
  EXPECT_EQ(region.getDisplayName(), "Vetta") << "falls back to the title";
  EXPECT_EQ(region.getDescription(), "Beschreibung");
  EXPECT_EQ(region.getWeatherUrl(), "http://w");

  EXPECT_TRUE(region.switchToLanguage("en"));
  EXPECT_EQ(region.getTitle(), "Peak");
  EXPECT_EQ(region.getDisplayName(), "The peak");
  EXPECT_EQ(region.getFeatureList(), "fe");
  EXPECT_EQ(region.getDescription(), "Description");

  // French has no texts at all. The title stays at the English Peak, the last one set, and does
  // not return to Gipfel. The display name is again replaced by the title, so The peak is lost.
  EXPECT_FALSE(region.switchToLanguage("fr"));
  EXPECT_EQ(region.getTitle(), "Peak");
  EXPECT_EQ(region.getDisplayName(), "Peak");
}

TEST(MultiDatasetRegion, CopiesKeepEveryField) {
  const INIFile ini = groupOf("NAME=n\nTITLE=t\nCOUNTRY=de\n");
  const MultiDatasetRegion region("G", ini);
  // The fields pass through a copy and then a move, so the title read at the end has survived
  // both. The moved-from object is not read again.
  MultiDatasetRegion copy(region);
  EXPECT_EQ(copy.getName(), "n");
  EXPECT_EQ(copy.getCountries(), std::vector<std::string>{"de"});
  MultiDatasetRegion moved(std::move(copy));
  EXPECT_EQ(moved.getTitle(), "t");
}

TEST(MultiDatasetRegion, MissingPlacementFailsTheRegion) {
  // Each text leaves out one of the two placement keys, which is why the cases use fileOf: groupOf
  // would add both. The message names the key with its section, so the faulty region can be found
  // in a file of many.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[G]\nELLIPSOID_CENTER=(1, 2, 3)\n", "no default value available for INI parameter 'G/CAMERA_POS'"},
      {"[G]\nCAMERA_POS=(1, 2, 3)\n", "no default value available for INI parameter 'G/ELLIPSOID_CENTER'"},
  };
  for (const auto& c : cases) {
    const INIFile ini = fileOf(c.text);
    try {
      MultiDatasetRegion region("G", ini);
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(MultiDatasetRegion, MainConfigurationSettings) {
  const INIFile empty;
  // A setting carries its key and its default, so reading it from an empty file gives the default.
  EXPECT_EQ(empty.get(SETTING_DEFAULT_REGION), "");
  EXPECT_EQ(empty.get(SETTING_DYNAMIC_REGIONS_COUNTRY_ORDER), "de,at,ch,it");
  // DEFAULT_REGION has to stand before the section header. Below it, the key would belong to
  // DYNAMIC_REGIONS and the setting would not find it.
  const INIFile set = fileOf("DEFAULT_REGION=blanca\n[DYNAMIC_REGIONS]\nCOUNTRY_ORDER=us\n");
  EXPECT_EQ(set.get(SETTING_DEFAULT_REGION), "blanca");
  EXPECT_EQ(set.get(SETTING_DYNAMIC_REGIONS_COUNTRY_ORDER), "us");
}
