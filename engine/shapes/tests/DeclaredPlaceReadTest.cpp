// A streamed table of contents declares its places; reading their texts (a
// list's labels, a search's names, routing's identifiers) makes no object,
// and reads what an object made for the place would read: through class
// field mappings and value prefixes, localized and mapped field names,
// fields of other types, and a table that is not UTF-8. A record that
// arrives later is read from then on, and an object with values of its own
// answers with them.

#include "engine/shapes/tests/AlpsCollection.h"
#include "engine/shapes/tests/ShapeDatabaseTestSupport.h"

#include "engine/geodata/geo/GeographyAPI.h"
#include "engine/shapes/database/ShapeCatalogue.h"
#include "engine/shapes/routing/MappedRouting.h"
#include "engine/shapes/shp/SHPDeclaredFields.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shptoc/ShapeDataLoader.h"
#include "engine/shapes/shptoc/TocFile.h"
#include "engine/shapes/shptoc/TocShapefile.h"

#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace shapedbtest;
using Id = ShapeDatabaseAPI::ShapeId;

constexpr std::uint32_t kPlaces = 3000;
// Places of this template keep their name and first group in integer fields.
constexpr std::uint32_t kIntegerTemplate = 7;

// Huts read their name from TITLE with a prefix; peaks read their category
// from the second level of their group path; every category and a peak's
// main id are prefixed. The table is Latin-1.
const char* const kSettings = "NO_ENTRY_0=Huts\n"
                              "SHAPETREE/USE_CLASS_TO_SHAPETREE_MAPPING=1\n"
                              "SHAPETREE/CLASS_TO_SHAPETREE_0=peak:Peaks\n"
                              "SHAPETREE/CLASS_TO_SHAPETREE_1=hut:Cabins\n"
                              "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_0=:category:C-\n"
                              "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_1=hut:name:H-\n"
                              "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_VALUE_PREFIX_2=peak:fuk_db_id:M-\n"
                              "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_0=hut:TITLE:name\n"
                              "SHAPELIB_SHAPE_DATABASE/ATTRIBUTE_REMAPPING_1=peak:GR_L_1:category\n"
                              "SHAPELIB_SHAPE_DATABASE/SHAPETOC_IS_UTF8=0\n";

const std::vector<std::string> kAttributes{"name",     "category", "fuk_db_id", "r_id",   "title",
                                           "de_gr_l_0", "en_name",  "icon",      "absent", "gr_l_1"};

bool isHut(std::uint32_t id) { return id % 3 == 0; }
std::uint32_t templateOf(std::uint32_t id) { return id % 50 == 0 ? kIntegerTemplate : alps::kPointTemplate; }
// Latin-1, longer than the name field's width, one with a number first
// for the integer fields.
std::string nameOf(std::uint32_t id) { return std::to_string(id) + " Pl\xe4tz mit langem Namen " + std::to_string(id); }

shptoc::ShapeTemplate textTemplate() {
  using T = shptoc::ShapeTemplate;
  T t = alps::pointTemplate();
  t.fieldDefs()["NAME"] = {T::String, 8, 0};
  t.fieldDefs()["DE_NAME"] = {T::String, 12, 0};
  t.fieldDefs()["EN_NAME"] = {T::String, 0, 0};
  t.fieldDefs()["DE_GR_L_0"] = {T::String, 0, 0};
  t.fieldDefs()["DE_GR_L_1"] = {T::String, 0, 0};
  t.fieldDefs()["TITLE"] = {T::String, 0, 0};
  t.fieldDefs()["CATEGORY"] = {T::String, 0, 0};
  t.fieldDefs()["DB_ID"] = {T::String, 0, 0};
  t.fieldDefs()["R_ID"] = {T::String, 0, 0};
  return t;
}

shptoc::ShapeTemplate integerTemplate() {
  using T = shptoc::ShapeTemplate;
  T t = alps::pointTemplate();
  t.fieldDefs()["DE_NAME"] = {T::Integer, 0, 0};
  t.fieldDefs()["DE_GR_L_0"] = {T::Integer, 0, 0};
  t.fieldDefs()["DE_GR_L_1"] = {T::String, 0, 0};
  t.fieldDefs()["R_ID"] = {T::String, 0, 0};
  return t;
}

// A network loader that keeps the requests and answers only those it is
// told to, when it is told.
class HeldLoader : public shptoc::ShapeDataLoader {
public:
  explicit HeldLoader(std::map<std::uint32_t, std::string> records) : m_records(std::move(records)) {}
  void setCallback(Callback callback) override { m_callback = std::move(callback); }
  void enqueueRequest(std::uint32_t, float) override {}
  void release(std::uint32_t id) { m_callback(id, m_records.at(id)); }

private:
  const std::map<std::uint32_t, std::string> m_records;
  Callback m_callback;
};

// A table of kPlaces places in groups of 30 under "Peaks" or "Cabins", each
// with a record that is held back.
alps::Collection table() {
  alps::Collection c;
  c.collection = shapebuilder::ShapeCollection();
  c.collection.toc().setSpatialReference(alps::kSrs);
  c.collection.toc().shapeTemplates()[alps::kPointTemplate] = textTemplate();
  c.collection.toc().shapeTemplates()[kIntegerTemplate] = integerTemplate();
  for (std::uint32_t id = 1; id <= kPlaces; ++id) {
    shapebuilder::FieldValues values{{"DE_NAME", std::string("Rec\xf6rd ") + std::to_string(id)},
                                     {"TITLE", "Title " + std::to_string(id)},
                                     {"DB_ID", " main " + std::to_string(id) + " "},
                                     {"R_ID", "part " + std::to_string(id)}};
    if (templateOf(id) == kIntegerTemplate) {
      values["DE_NAME"] = std::int32_t(id);
      values.erase("TITLE");
      values.erase("DB_ID");
    }
    c.add(id, {isHut(id) ? "Cabins" : "Peaks", "Gr\xfcppe " + std::to_string(id % 30)}, nameOf(id), templateOf(id),
          values, alps::point(alps::kEast + (id % 60) * 30.0, alps::kNorth + (id / 60) * 30.0, 1500));
  }
  return c;
}

struct Streamed {
  Streamed()
      : service(kSettings), collection(table()), loader(collection.collection.records()),
        database(startedDatabase<TestDatabase>(service.configuration, nullptr, std::make_shared<GeographyAPI>(),
                                               std::make_shared<HostRenderer>(), languages("de"))) {
    loaded = database->loadNetworkTOCFile(loader, collection.collection.toc());
  }
  TestDatabase& db() { return *database; }
  shptoc::TocShapefile& shapefile() { return *db().catalogue().current().shapefile; }

  ConfiguredService service;
  alps::Collection collection;
  HeldLoader loader;
  std::shared_ptr<TestDatabase> database;
  bool loaded = false;
};

// What a place's reads give, to be compared with its object's.
struct Reads {
  ShapeLabel label;
  std::string name;
  std::vector<ShapeAttribute> attributes;
};

Reads readWithoutObject(TestDatabase& db, Id id) {
  Reads reads;
  EXPECT_TRUE(db.getShapeLabel(id, reads.label)) << id;
  reads.name = db.queries().name(id);
  EXPECT_TRUE(db.readShapeAttributes(id, kAttributes, reads.attributes)) << id;
  return reads;
}

void expectObjectReads(TestDatabase& db, Id id, const Reads& reads) {
  const std::shared_ptr<ShapeObject> object = db.getShapeObject(id);
  ASSERT_TRUE(object) << id;
  EXPECT_EQ(object->getName(), reads.label.name) << id;
  EXPECT_EQ(object->getName(), reads.name) << id;
  EXPECT_EQ(object->getCategory(), reads.label.category) << id;
  EXPECT_EQ(db.getClass(id), reads.label.className) << id;
  ASSERT_EQ(kAttributes.size(), reads.attributes.size()) << id;
  for (std::size_t i = 0; i < kAttributes.size(); ++i) {
    EXPECT_EQ(object->hasAttribute(kAttributes[i]), reads.attributes[i].present) << id << " " << kAttributes[i];
    EXPECT_EQ(object->getAttributeValue(kAttributes[i]), reads.attributes[i].value) << id << " " << kAttributes[i];
  }
}

// What the routing table was built from before: every shape's object.
void mapThroughObjects(TestDatabase& db, std::map<std::string, MappedRouting::RouteShapeData>& byMain,
                       std::map<std::string, MappedRouting::RouteShapeData>& byPart) {
  const auto trimmed = [](std::string text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
      return std::string();
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
  };
  for (const Id id : db.filterShapes(FilterExpression())) {
    const std::shared_ptr<ShapeObject> shape = db.getShapeObject(id);
    const bool hasMain = shape->hasAttribute("fuk_db_id");
    const bool hasPart = shape->hasAttribute("r_id");
    if (!hasMain && !hasPart)
      continue;
    const std::string mainValue = shape->getAttributeValue("fuk_db_id");
    if (hasMain && !trimmed(mainValue).empty())
      byMain[trimmed(mainValue)] = {id, db.getClass(id), mainValue};
    const std::string part = trimmed(shape->getAttributeValue("r_id"));
    if (hasPart && !part.empty())
      byPart[part] = {id, db.getClass(id), mainValue};
  }
}

void expectSameTable(const std::map<std::string, MappedRouting::RouteShapeData>& expected,
                     const std::map<std::string, MappedRouting::RouteShapeData>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (const auto& entry : expected) {
    const auto found = actual.find(entry.first);
    ASSERT_NE(found, actual.end()) << entry.first;
    EXPECT_EQ(entry.second.shapeId, found->second.shapeId) << entry.first;
    EXPECT_EQ(entry.second.shapeClass, found->second.shapeClass) << entry.first;
    EXPECT_EQ(entry.second.mainId, found->second.mainId) << entry.first;
  }
}

// The records of a few places come in, and three objects get values of
// their own: one on a place never made, one on a place whose record is in,
// one that hides a record's part id.
const std::vector<std::uint32_t> kArrived{3, 4, 5, 50, 51, 300, 301};

void bringRecordsAndOwnValues(Streamed& s) {
  for (const std::uint32_t id : kArrived)
    s.loader.release(id);
  TestDatabase& db = s.db();
  const auto own = [&db](Id id, const std::string& attribute, const std::string& value) {
    const auto object = std::dynamic_pointer_cast<ShapeLibShapeObject>(db.getShapeObject(id));
    ASSERT_TRUE(object) << id;
    object->setAttributeValue(attribute, value);
  };
  own(7, "fuk_db_id", " kept 7");
  own(4, "fuk_db_id", "kept 4 ");
  own(5, "r_id", "kept part 5");
}

} // namespace

// Every field an unmade place's object would hold reads as the object's
// port reads it once made: the name and path where the (mapped) fields
// are, integer fields converted, every other field empty.
TEST(DeclaredPlaceReadTest, DeclaredFieldsHoldWhatTheMadeObjectHolds) {
  Streamed s;
  ASSERT_TRUE(s.loaded);
  ASSERT_EQ(kPlaces, s.shapefile().declaredCount());
  for (const std::uint32_t id : {1u, 2u, 3u, 50u, 100u, 2999u}) {
    std::vector<std::string> declared;
    {
      const std::optional<shp::SHPDeclaredFields> fields = s.shapefile().declaredFields(id);
      ASSERT_TRUE(fields) << id;
      for (std::size_t i = 0; i < fields->listFields().size(); ++i)
        declared.push_back(fields->text(static_cast<int>(i)));
      EXPECT_TRUE(fields->hasField("de_name")) << id;
      EXPECT_FALSE(fields->hasField("NOTHING")) << id;
    }
    shp::SHPObject* object = s.shapefile().getObject(id);
    ASSERT_NE(object, nullptr) << id;
    EXPECT_FALSE(s.shapefile().declaredFields(id)) << id;
    OGRFeature* feature = object->getDataPort()->storedFeature();
    ASSERT_NE(feature, nullptr);
    ASSERT_EQ(static_cast<std::size_t>(feature->GetFieldCount()), declared.size());
    std::size_t written = 0;
    for (int i = 0; i < feature->GetFieldCount(); ++i) {
      EXPECT_EQ(std::string(feature->GetFieldAsString(i)), declared[i])
          << id << " " << feature->GetFieldDefnRef(i)->GetNameRef();
      written += declared[i].empty() ? 0 : 1;
    }
    // The name and both levels of the path.
    EXPECT_EQ(3u, written) << id;
  }
}

// A list's walk over every place, searches over their names and
// attributes, an order by name and a routing update make no object; what they read is what each place's object reads
// once it is made.
TEST(DeclaredPlaceReadTest, LabelsNamesAndRoutingReadWhatAnObjectReadsWithoutMakingOne) {
  Streamed s;
  ASSERT_TRUE(s.loaded);
  TestDatabase& db = s.db();
  const std::vector<Id> ids = db.shapeIds();
  ASSERT_EQ(kPlaces, ids.size());
  ASSERT_EQ(kPlaces, s.shapefile().declaredCount());

  EXPECT_EQ((ShapeDatabaseAPI::StringList{"Cabins", "Peaks"}), db.listShapeCategories("", false));
  std::map<Id, Reads> reads;
  for (const Id id : ids)
    reads[id] = readWithoutObject(db, id);
  std::vector<Id> found = db.filterShapes(db.filterByFreeformText("pl\xc3\xa4tz mit langem namen 123", false));
  MappedRouting routing(db, "fuk_db_id", "r_id");
  routing.updateShapes();
  const auto byAttributes = [&db] {
    return std::make_pair(db.filterShapes(db.filterByAttributeValueEquals("category", "c-gr\xc3\xbcppe 5")),
                          db.filterShapes(db.filterByAttributeExists("title")));
  };
  const auto filtered = byAttributes();
  const std::vector<Id> ordered = db.filterShapes(FilterExpression(), db.orderByName(true), 0, 0);
  EXPECT_EQ(kPlaces, s.shapefile().declaredCount());
  EXPECT_EQ(0u, db.catalogue().objectCount());
  // The hundred places of group 5 are all peaks (a hut's category is empty).
  EXPECT_EQ(kPlaces / 30, filtered.first.size());
  EXPECT_EQ(kPlaces - kPlaces / 50, filtered.second.size());
  ASSERT_EQ(kPlaces, ordered.size());
  EXPECT_LE(reads[ordered[kPlaces - 2]].label.name, reads[ordered[kPlaces - 1]].label.name);

  // No record yet: names and paths only, in UTF-8; a hut's name is its
  // title, which it has not yet.
  std::sort(found.begin(), found.end());
  EXPECT_EQ((std::vector<Id>{1231, 1232, 1234, 1235, 1237, 1238}), found);
  EXPECT_EQ("2 Pl\xc3\xa4tz mit langem Namen 2", reads[2].label.name);
  EXPECT_EQ("C-Gr\xc3\xbcppe 2", reads[2].label.category);
  EXPECT_EQ("peak", reads[2].label.className);
  EXPECT_EQ("", reads[3].label.name);
  EXPECT_EQ("hut", reads[3].label.className);
  EXPECT_EQ("50", reads[50].name) << "an integer name field";
  EXPECT_TRUE(routing.shapesByMainId.empty());
  EXPECT_TRUE(routing.shapesByPartId.empty());

  for (const Id id : ids)
    expectObjectReads(db, id, reads[id]);
  EXPECT_EQ(0u, s.shapefile().declaredCount());
  // The filters read the objects now, and find the same.
  EXPECT_EQ(filtered, byAttributes());
}

// A place whose record arrives after it was read reads its record from
// then on; routing maps the identifiers of records and the values an
// object was given, as reading every object did.
TEST(DeclaredPlaceReadTest, RecordsAndObjectsWithValuesOfTheirOwnAreReadOnceThere) {
  Streamed s;
  ASSERT_TRUE(s.loaded);
  TestDatabase& db = s.db();
  ShapeLabel before;
  ASSERT_TRUE(db.getShapeLabel(4, before));
  EXPECT_EQ("4 Pl\xc3\xa4tz mit langem Namen 4", before.name);

  ASSERT_NO_FATAL_FAILURE(bringRecordsAndOwnValues(s));
  const std::vector<std::uint32_t>& arrived = kArrived;
  const std::size_t declared = s.shapefile().declaredCount();
  EXPECT_EQ(kPlaces - arrived.size() - 1, declared);

  ShapeLabel label;
  ASSERT_TRUE(db.getShapeLabel(4, label));
  EXPECT_EQ("Rec\xc3\xb6rd 4", label.name);
  ASSERT_TRUE(db.getShapeLabel(3, label));
  EXPECT_EQ("H-Title 3", label.name);
  ASSERT_TRUE(db.getShapeLabel(50, label));
  EXPECT_EQ("50", label.name);
  std::vector<ShapeAttribute> values;
  ASSERT_TRUE(db.readShapeAttributes(301, {"fuk_db_id", "r_id"}, values));
  EXPECT_EQ("M- main 301 ", values[0].value);
  EXPECT_EQ("part 301", values[1].value);
  ASSERT_TRUE(db.readShapeAttributes(7, {"fuk_db_id", "r_id"}, values));
  EXPECT_EQ("M- kept 7", values[0].value) << "its own value, prefixed";
  EXPECT_TRUE(values[1].present);
  EXPECT_EQ("", values[1].value);
  EXPECT_FALSE(db.readShapeAttributes(kPlaces + 1, {"r_id"}, values));

  MappedRouting routing(db, "fuk_db_id", "r_id");
  routing.updateShapes();
  EXPECT_EQ(declared, s.shapefile().declaredCount());
  ASSERT_EQ(1u, routing.shapesByMainId.count("M- kept 7"));
  EXPECT_EQ(7u, routing.shapesByMainId.at("M- kept 7").shapeId);
  EXPECT_EQ(" kept 7", routing.shapesByMainId.at("M- kept 7").mainId.substr(2));
  ASSERT_EQ(1u, routing.shapesByMainId.count("M-kept 4"));
  EXPECT_EQ(0u, routing.shapesByMainId.count("M- main 4"));
  EXPECT_EQ(1u, routing.shapesByMainId.count("M- main 301"));
  // A hut's main id has no prefix.
  ASSERT_EQ(1u, routing.shapesByMainId.count("main 3"));
  EXPECT_EQ("hut", routing.shapesByMainId.at("main 3").shapeClass);
  ASSERT_EQ(1u, routing.shapesByPartId.count("kept part 5"));
  EXPECT_EQ(0u, routing.shapesByPartId.count("part 5"));
  EXPECT_EQ("M- main 5 ", routing.shapesByPartId.at("kept part 5").mainId);

  std::map<std::string, MappedRouting::RouteShapeData> byMain, byPart;
  mapThroughObjects(db, byMain, byPart);
  expectSameTable(byMain, routing.shapesByMainId);
  expectSameTable(byPart, routing.shapesByPartId);
}

namespace {

struct BatchRow {
  Id id;
  std::string className;
  std::vector<ShapeAttribute> values;
};

std::vector<BatchRow> rowsOf(const std::function<void(const ShapeDatabaseAPI::ShapeAttributesVisitor&)>& read) {
  std::vector<BatchRow> rows;
  read([&rows](const Id& id, const std::string& className, const std::vector<ShapeAttribute>& values) {
    rows.push_back({id, className, values});
  });
  return rows;
}

void expectSameRows(const std::vector<BatchRow>& expected, const std::vector<BatchRow>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].id, actual[i].id) << i;
    EXPECT_EQ(expected[i].className, actual[i].className) << expected[i].id;
    ASSERT_EQ(expected[i].values.size(), actual[i].values.size()) << expected[i].id;
    for (std::size_t n = 0; n < expected[i].values.size(); ++n) {
      EXPECT_EQ(expected[i].values[n].present, actual[i].values[n].present) << expected[i].id << " " << n;
      EXPECT_EQ(expected[i].values[n].value, actual[i].values[n].value) << expected[i].id << " " << n;
    }
  }
}

} // namespace

// A batch read of many shapes gives, shape by shape, what reading each
// one and asking its class gives: for places declared and not yet
// classed, places whose record arrived, objects with values of their own
// and identifiers nobody knows, in any order and more than one run long.
TEST(DeclaredPlaceReadTest, BatchReadEqualsReadingEachShape) {
  Streamed s;
  ASSERT_TRUE(s.loaded);
  TestDatabase& db = s.db();
  ASSERT_NO_FATAL_FAILURE(bringRecordsAndOwnValues(s));
  // An object made and still held, with no values of its own.
  const std::shared_ptr<ShapeObject> held = db.getShapeObject(301);

  std::vector<Id> ids;
  for (Id id = kPlaces + 3; id >= 1; --id)
    ids.push_back(id);
  ids.push_back(shapedatabase::InvalidShapeId);
  for (Id id = 1; id <= kPlaces; id += 7)
    ids.push_back(id);
  ids.push_back(kPlaces + 100);
  for (Id id = 1; id <= kPlaces; ++id)
    ids.push_back(id);
  ASSERT_GT(ids.size(), 4096u);

  const std::size_t declared = s.shapefile().declaredCount();
  // The batch first: most places have no class kept yet.
  const std::vector<BatchRow> batch = rowsOf([&](const ShapeDatabaseAPI::ShapeAttributesVisitor& visit) {
    db.readShapesAttributes(ids, kAttributes, visit);
  });
  EXPECT_EQ(declared, s.shapefile().declaredCount()) << "no place made";
  const std::vector<BatchRow> eachOne = rowsOf([&](const ShapeDatabaseAPI::ShapeAttributesVisitor& visit) {
    db.ShapeDatabaseAPI::readShapesAttributes(ids, kAttributes, visit);
  });
  ASSERT_EQ(ids.size() - 5, eachOne.size()) << "every known shape, and only those";
  expectSameRows(eachOne, batch);
  // And again, now that every place's class is kept.
  expectSameRows(eachOne, rowsOf([&](const ShapeDatabaseAPI::ShapeAttributesVisitor& visit) {
                   db.readShapesAttributes(ids, kAttributes, visit);
                 }));

  const auto row = [&batch](Id id) {
    return *std::find_if(batch.begin(), batch.end(), [id](const BatchRow& r) { return r.id == id; });
  };
  EXPECT_EQ("M- kept 7", row(7).values[2].value);
  EXPECT_EQ("hut", row(3).className);
  EXPECT_EQ("peak", row(2).className);
  EXPECT_EQ("C-Gr\xc3\xbcppe 2", row(2).values[1].value);
  EXPECT_EQ("part 301", row(301).values[3].value);
}

// A list's labels read in one pass are, shape by shape, what each shape's
// label gives: for places declared and not yet classed, places whose
// record arrived, objects with values of their own and identifiers nobody
// knows, more than one run long; and no place is made for them.
TEST(DeclaredPlaceReadTest, LabelsReadInOnePassEqualEachShapesLabel) {
  Streamed s;
  ASSERT_TRUE(s.loaded);
  TestDatabase& db = s.db();
  ASSERT_NO_FATAL_FAILURE(bringRecordsAndOwnValues(s));
  const std::shared_ptr<ShapeObject> held = db.getShapeObject(301);
  std::vector<Id> ids{shapedatabase::InvalidShapeId, kPlaces + 100};
  for (Id id = kPlaces; id >= 1; --id)
    ids.push_back(id);
  for (Id id = 1; id <= kPlaces; id += 2)
    ids.push_back(id);
  ASSERT_GT(ids.size(), 4096u);

  using Labelled = std::tuple<Id, std::string, std::string, std::string>;
  const auto labelsOf = [&ids](const std::function<void(const ShapeDatabaseAPI::ShapeLabelsVisitor&)>& read) {
    std::vector<Labelled> labels;
    read([&labels](const Id& id, const ShapeLabel& label) {
      labels.emplace_back(id, label.name, label.category, label.className);
    });
    return labels;
  };
  const std::size_t declared = s.shapefile().declaredCount();
  const std::vector<Labelled> batch =
      labelsOf([&](const ShapeDatabaseAPI::ShapeLabelsVisitor& visit) { db.readShapeLabels(ids, visit); });
  EXPECT_EQ(declared, s.shapefile().declaredCount()) << "no place made";
  const std::vector<Labelled> eachOne = labelsOf(
      [&](const ShapeDatabaseAPI::ShapeLabelsVisitor& visit) { db.ShapeDatabaseAPI::readShapeLabels(ids, visit); });
  ASSERT_EQ(ids.size() - 2, eachOne.size()) << "every known shape, and only those";
  EXPECT_EQ(eachOne, batch);
  ASSERT_EQ(Id(kPlaces), std::get<0>(batch.front()));
  const Labelled& summit = batch[kPlaces - 2];
  EXPECT_EQ(Id(2), std::get<0>(summit));
  EXPECT_EQ("peak", std::get<3>(summit));
  EXPECT_EQ("hut", std::get<3>(batch[kPlaces - 3]));
}

// Each reload (a language change) walks the table again: the places are
// declared afresh, their group paths not once more for every walk.
TEST(DeclaredPlaceReadTest, ReloadsDeclareThePlacesAfreshWithoutGrowing) {
  Streamed s;
  ASSERT_TRUE(s.loaded);
  const std::size_t declared = s.shapefile().declaredCount();
  const std::size_t paths = s.shapefile().declaredPathCount();
  ASSERT_EQ(kPlaces, declared);
  const Reads before = readWithoutObject(s.db(), 2999);
  for (int reload = 0; reload < 3; ++reload)
    s.db().reload(false);
  EXPECT_EQ(declared, s.shapefile().declaredCount());
  EXPECT_EQ(paths, s.shapefile().declaredPathCount());
  const Reads after = readWithoutObject(s.db(), 2999);
  EXPECT_EQ(before.label.name, after.label.name);
  EXPECT_EQ(before.label.category, after.label.category);
  expectObjectReads(s.db(), 2999, after);
}
