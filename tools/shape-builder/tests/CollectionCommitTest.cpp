// A collection rebuilt in place and stopped after each step of putting its
// files there, as a kill would stop it: the viewer's reading of the files
// finds the old collection or the new one whole, never a mix and never
// none; a commit that ends leaves nothing but the three files.

#include "CollectionCommit.h"
#include "ShapeCollectionWriter.h"

#include "engine/foundation/util/Checksum.h"
#include "engine/shapes/shptoc/CollectionStamp.h"
#include "engine/shapes/shptoc/LocalShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "tests/support/TestEnvironment.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

using shapebuilder::CommitStep;
namespace fs = boost::filesystem;

namespace {

using Names = std::set<std::string>;

shptoc::ShapeTemplate pointTemplate() {
  shptoc::ShapeTemplate t;
  t.fieldDefs()["NAME"] = {shptoc::ShapeTemplate::String, 0, 0};
  t.setGeometryType(0x80000001u);
  return t;
}

// Points of these names, ids from 1, in UTM zone 32.
shapebuilder::ShapeCollection collectionOf(const std::vector<std::string>& names) {
  shapebuilder::ShapeCollection collection;
  collection.toc().setSpatialReference("+proj=utm +zone=32 +ellps=WGS84 +datum=WGS84 +units=m +no_defs");
  collection.toc().shapeTemplates()[0] = pointTemplate();
  std::uint32_t id = 1;
  for (const std::string& name : names) {
    OGRPoint point(680000 + 100.0 * id, 5150000, 1000);
    std::string wkb(point.WkbSize(), '\0');
    point.exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(&wkb[0]), wkbVariantOldOgc);
    collection.addShape("", {"Places"}, name, id, 0,
                        shapebuilder::encodeRecord(pointTemplate(), {{"NAME", name}}, wkb));
    ++id;
  }
  return collection;
}

// As the viewer reads the collection at `base`: the names its records give
// its shapes, every record whole and matching its entry's checksum; none
// when the viewer refuses the files or a record is wrong.
std::optional<Names> loaded(const std::string& base) {
  shptoc::TocFile toc;
  try {
    toc.read(base + ".toc");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto partners = shptoc::partnersOf(toc.getHeaderWord(), base + ".idx", base + ".dat");
  if (!partners)
    return std::nullopt;
  shptoc::LocalShapeDataLoader loader;
  try {
    loader.load(partners->first, partners->second);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (loader.recordsBeyondEnd())
    return std::nullopt;
  Names names;
  bool whole = true;
  auto defn = new OGRFeatureDefn("shapes");
  defn->Reference();
  for (const auto& field : pointTemplate().getFieldDefs())
    defn->AddFieldDefn(field.get());
  toc.getRootGroup("").enumShapes([&](const shptoc::GroupEntry::Path&, const shptoc::ShapeEntry& e) {
    try {
      const std::string record = loader.getData(e.id);
      if (utils::calculateCrc32(record.data(), record.size()) != e.checksum) {
        whole = false;
        return;
      }
      OGRFeature feature(defn);
      feature.SetGeometryDirectly(new OGRPoint());
      toc.getShapeTemplates().at(e.templateIndex).restoreFeatureData(&feature, record);
      if (feature.GetFieldAsString("NAME") != e.name)
        whole = false;
      names.insert(e.name);
    } catch (const std::exception&) {
      whole = false;
    }
  });
  defn->Release();
  if (!whole)
    return std::nullopt;
  return names;
}

std::vector<std::string> filesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The old collection as it stands before the rebuild.
enum class Old { None, Stamped, Unstamped };

void writeOld(const std::string& base, Old old, const shapebuilder::ShapeCollection& collection) {
  if (old == Old::Stamped)
    collection.write(base, 1);
  if (old == Old::Unstamped) {
    std::vector<shapebuilder::IndexEntry> entries;
    shapebuilder::writeFile(base + ".dat", shapebuilder::encodeData(collection.records(), entries));
    shapebuilder::writeFile(base + ".idx", shapebuilder::encodeIndex(entries));
    shptoc::TocFile toc = collection.toc();
    toc.setHeaderWord(0x0BADF00D); // a word nothing reads, not a stamp
    shapebuilder::writeFile(base + ".toc", shapebuilder::encodeToc(toc, 1));
  }
}

// Stages `collection` and commits it to `base`, stopped after `stopAt`
// unless none is given.
bool rebuild(const std::string& base, const shapebuilder::ShapeCollection& collection,
             std::optional<CommitStep> stopAt) {
  toolcli::StagedOutput staged("korvane-shape-builder");
  std::string error;
  EXPECT_TRUE(staged.prepare(toolcli::StagedOutput::folderOf(base), error)) << error;
  collection.write(staged.path(toolcli::StagedOutput::nameOf(base)), 1);
  const bool done = shapebuilder::commitCollection(staged, base, error, [stopAt](CommitStep step) {
    return stopAt && step == *stopAt;
  });
  EXPECT_EQ(done, !stopAt) << error;
  return done;
}

} // namespace

TEST(CollectionCommit, ARebuildStoppedAtAnyStepLeavesTheOldCollectionOrTheNewOne) {
  const shapebuilder::ShapeCollection before = collectionOf({"Alm", "Gipfel", "Hütte"});
  const shapebuilder::ShapeCollection after = collectionOf({"Rhein", "Inn"});
  const Names oldNames{"Alm", "Gipfel", "Hütte"}, newNames{"Rhein", "Inn"};
  const CommitStep steps[] = {CommitStep::Flushed,     CommitStep::OldKept,      CommitStep::IndexPlaced,
                              CommitStep::DataPlaced,  CommitStep::TablePlaced,  CommitStep::KeptRemoved};
  for (const Old old : {Old::Stamped, Old::Unstamped, Old::None}) {
    for (const CommitStep step : steps) {
      SCOPED_TRACE("old collection " + std::to_string(int(old)) + ", stopped after step " + std::to_string(int(step)));
      testsupport::TempDir dir;
      const std::string base = (dir / "maps" / "places").string();
      fs::create_directories(dir / "maps");
      writeOld(base, old, before);
      rebuild(base, after, step);
      const std::optional<Names> names = loaded(base);
      const bool tablePlaced = step >= CommitStep::TablePlaced;
      if (old == Old::None && !tablePlaced) {
        EXPECT_FALSE(fs::exists(base + ".toc")) << "no table before its own index and data";
        continue;
      }
      ASSERT_TRUE(names) << "the viewer loads neither";
      EXPECT_EQ(*names, tablePlaced ? newNames : oldNames);

      // The next rebuild, whole, leaves the new collection and its three
      // files alone, whatever the stopped one left.
      const shapebuilder::ShapeCollection third = collectionOf({"Po"});
      rebuild(base, third, std::nullopt);
      EXPECT_EQ(loaded(base), Names{"Po"});
      EXPECT_EQ(filesIn(dir / "maps"), (std::vector<std::string>{"places.dat", "places.idx", "places.toc"}));
    }
  }
}

TEST(CollectionCommit, AWholeCommitLeavesOnlyTheThreeFiles) {
  testsupport::TempDir dir;
  const std::string base = (dir / "places").string();
  writeOld(base, Old::Stamped, collectionOf({"Alm"}));
  ASSERT_TRUE(rebuild(base, collectionOf({"Rhein"}), std::nullopt));
  EXPECT_EQ(loaded(base), Names{"Rhein"});
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"places.dat", "places.idx", "places.toc"}));
}
