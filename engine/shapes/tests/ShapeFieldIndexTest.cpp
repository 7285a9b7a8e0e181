// The field index of a layer definition answers every name as OGR's own
// look-up does, and asks OGR whenever it cannot be sure.

#include "engine/shapes/shp/SHPFieldIndex.h"

#include <gtest/gtest.h>

#include <ogr_feature.h>

#include <string>
#include <vector>

namespace {

struct Definition {
  explicit Definition(const std::vector<std::string>& names) : defn(new OGRFeatureDefn("fields")) {
    defn->Reference();
    for (const std::string& name : names)
      add(name);
  }
  ~Definition() { defn->Release(); }
  void add(const std::string& name) {
    OGRFieldDefn field(name.c_str(), OFTString);
    defn->AddFieldDefn(&field);
  }
  OGRFeatureDefn* defn;
};

// Every name of the table against OGR's answer and the one expected.
void expectAsOgr(const shp::SHPFieldIndex& index, OGRFeatureDefn* defn,
                 const std::vector<std::pair<std::string, int>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(defn->GetFieldIndex(c.first.c_str()), c.second);
    EXPECT_EQ(index.find(defn, c.first), c.second);
  }
}

TEST(ShapeFieldIndex, AnswersAsOgrWithoutCase) {
  Definition d({"NAME", "de_Name", "ICON_POS", "name", "x1", "Ort_\xC3\x9C"});
  const shp::SHPFieldIndex index(d.defn);
  expectAsOgr(index, d.defn,
              {{"NAME", 0},
               {"name", 0}, // the first of two names equal without case
               {"Name", 0},
               {"DE_NAME", 1},
               {"de_name", 1},
               {"icon_pos", 2},
               {"X1", 4},
               {"Ort_\xC3\x9C", 5}, // beyond ASCII: OGR decides
               {"ICON", -1},
               {"NAME_DE", -1},
               {"", -1},
               {"NAMEX", -1}});
}

TEST(ShapeFieldIndex, ChangedOrOtherDefinitionsAskOgr) {
  Definition d({"NAME", "ICON"});
  const shp::SHPFieldIndex index(d.defn);
  d.add("LENGTH");
  expectAsOgr(index, d.defn, {{"length", 2}, {"icon", 1}, {"TYPE", -1}});

  Definition other({"ICON", "NAME"});
  expectAsOgr(index, other.defn, {{"NAME", 1}, {"ICON", 0}});

  const shp::SHPFieldIndex empty;
  expectAsOgr(empty, d.defn, {{"NAME", 0}, {"length", 2}});
  EXPECT_EQ(index.find(nullptr, "NAME"), -1);
}

} // namespace
