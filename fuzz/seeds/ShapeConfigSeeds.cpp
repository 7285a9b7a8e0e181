// The shape database's installation configuration, as an installation
// writes it.

#include "Seeds.h"

#include "DatasetConfiguration.h"

#include <fstream>
#include <utility>

namespace seeds {

// Supplies INI text to two targets, shape_config and dataset_configuration. Most of it is literal
// text, where the spacing, signs, empty parts and line ends are what sets the seeds apart and
// should survive any reformatting. The exception is the added seed, which runs the same starting
// text as the built seed through DatasetConfiguration, by way of a file in a temporary folder.
void shapeConfigSeeds(SeedSet& seeds) {
  // The mapping numbers come with a plus, a minus and no sign. Entry 3 has spaces around its
  // fields, a language text without braces and a fifth field, and SHAPE_TREE_ORDER_DE_1 has an
  // empty part between its slashes.
  seeds.add("shape_config", "mappings",
            std::string("[SHAPETREE]\nUSE_CLASS_TO_SHAPETREE_MAPPING=1\nUSE_ATTRIBUTE_TO_SHAPETREE_MAPPING=1\n"
                        "CLASS_TO_SHAPETREE_0=lift:Lifts,Gondolas\n"
                        "ATTRIBUTE_TO_SHAPETREE_0=lift:section:{de=Abschnitt,en=Section}:+1\n"
                        "ATTRIBUTE_TO_SHAPETREE_1=lift:kind:{de=Art}:-1\n"
                        "ATTRIBUTE_TO_SHAPETREE_2=lift:area:{de=Gebiet}:0\n"
                        "ATTRIBUTE_TO_SHAPETREE_3= lift : far :de=Weit:+12:rest\n"
                        "[SHAPELIB_SHAPE_DATABASE]\nSUPPORTED_LANGUAGES=de, en, it\n"
                        "[GLOBAL]\nSHAPE_TREE_ORDER_DE_0=/Area/Lifts/Chairlifts\nSHAPE_TREE_ORDER_DE_1=Slopes//Blue/\n"
                        "SHAPE_TREE_ORDER_DE_2=/Food/Huts/Alm\n"));
  // The first two keys stand before any section. Attribute entries 0 and 1 differ in their number
  // alone, -5 against +0, and entry 2 has nothing between its colons but a pair of braces.
  seeds.add("shape_config", "tree",
            std::string("NO_ENTRY_0=Huts\nNO_ENTRY_1=Parking\n"
                        "[SHAPETREE_ICONS]\nSHAPE_ITEM_ICON_NAME_0=Lifts\nSHAPE_ITEM_ICON_NAME_1=/Food/Huts/Alm\n"
                        "SHAPE_ITEM_ICON_NAME_2=//\nSHAPE_ITEM_ICON_FILE_0=lift.png\n"
                        "[SHAPETREE]\nATTRIBUTE_TO_SHAPETREE_0=lift:section:{de=A}:-5\n"
                        "ATTRIBUTE_TO_SHAPETREE_1=lift:section:{de=A}:+0\n"
                        "ATTRIBUTE_TO_SHAPETREE_2=::{}:\n"));
}

namespace {

// A dataset configuration as the dataset builder writes it, shortened.
const char* const kBuiltRegion = "# Dataset configuration written by korvane-dataset-builder\n"
                                 "PACKAGENAME = my-region\nTERRAIN_NAME_0 = my-region\nTERRAIN_DIR = .\n"
                                 "SKYBOX_IMAGE_0 = skybox_summer_dn.png\n\n"
                                 "[FLASH_BUTTONS]\nNAME_EN_0 = my-region\nINTERNAL_NAME_0 = my-region\n\n"
                                 "[my-region]\nNAME = my-region\nLOCAL_DATASET = my-region\n";

} // namespace

// The shape builder's --add-to: a configuration before and after a
// collection was added with the builder's own editor.
void datasetConfigurationSeeds(SeedSet& seeds) {
  seeds.add("dataset_configuration", "built", std::string(kBuiltRegion));
  const WorkFolder work;
  const std::string path = work / "region.ini";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before read opens it.
  std::ofstream(path) << kBuiltRegion;
  shapebuilder::DatasetConfiguration configuration;
  std::string error;
  // The && chain stops at the first step that fails, so collections are added just to a
  // configuration that was read. The second addition has one language, and an empty string where
  // the first has place.png.
  require(configuration.read(path, error) &&
              configuration.addCollection(work / "my-places", {"my-places", "Huts"}, {"DE", "EN", "IT"}, "place.png",
                                          error) &&
              configuration.addCollection(work / "rivers/rivers", {"Rivers"}, {"EN"}, "", error),
          "dataset configuration seed: " + error);
  seeds.add("dataset_configuration", "added", configuration.text());
  // Every form the viewer's INI store reads that an editor reading only
  // the keys before the first section got wrong.
  const std::pair<const char*, const char*> forms[] = {
      {"include-at-the-end", "PACKAGENAME = r\n\n[FLASH_BUTTONS]\nNAME_EN_0 = r\n#!include layers.ini\n"},
      {"global-after-sections", "[FLASH_BUTTONS]\nNAME_EN_0 = r\n[GLOBAL]\nLOCAL_SHAPE_TOC_BASENAME_0 = a\n"
                                "AVAILABILITY/LOCAL_TOC_SHAPEFILE = 0\n[r]\nNAME = r\n"},
      {"auto-numbered", "LOCAL_SHAPE_TOC_BASENAME_ = a\nLOCAL_SHAPE_TOC_BASENAME_ = b\n[SHAPETREE_SHAPELAYER]\n"
                        "SHAPETREE_TO_LAYER_EN_ = A:A\nENABLE_LAYERS_EN = A\n"},
      {"gap", "LOCAL_SHAPE_TOC_BASENAME_0 = a\nLOCAL_SHAPE_TOC_BASENAME_2 = off\n"},
      {"bare-list-and-reference", "ON = A\nSHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN = ${ON}\nLOCAL_SHAPE_TOC_BASENAME = a\n"},
      {"bom-crlf", "\xEF\xBB\xBF[FLASH_BUTTONS]\r\nNAME_EN_0 = r\r\nSHAPETREE_SHAPELAYER/ENABLE_LAYERS_EN = x\r\n"},
  };
  // The gap form goes from index 0 to 2, and auto-numbered repeats a key that ends in a bare
  // underscore.
  for (const auto& form : forms)
    seeds.add("dataset_configuration", form.first, std::string(form.second));
}

} // namespace seeds
