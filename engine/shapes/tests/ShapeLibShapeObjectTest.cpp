// The shape database's shape objects over real data ports, and the geometry
// adapters over real geometry ports.

#include "engine/shapes/database/SHPObjectGeometryPortAdapters.h"
#include "engine/shapes/database/ShapeLibShapeObject.h"
#include "engine/shapes/database/ShapeTree.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/tests/ShapeModelSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks how a shape object turns field names and field contents into attributes, and which
// geometries the two adapters accept. Each ObjectFixture builds a real one-feature data source, a
// port over it and the object on top, while FakeSource answers for the database. The object asks
// FakeSource when it is queried, not when it is built, so tests change language, encoding or tree
// entry afterwards. Values are kept after the first read, so such a change must come before it.
class FakeSource : public ShapeObjectSource {
public:
  std::string getCurrentLanguageID() const override { return language; }
  bool isShapeTOCUTF8Encoded() const override { return utf8; }
  ShapeTreeEntry* getShapeTreeEntry(const shapedatabase::ShapeId&) const override { return entry; }
  std::string resolveIconPath(const std::string& name) const override { return "images/" + name; }

  std::string language = "de";
  bool utf8 = true;
  // Null means the shape is filed nowhere, and the icon lookup then throws.
  ShapeTreeEntry* entry = nullptr;
};

// One feature with text fields, its data port and the object over it.
struct ObjectFixture {
  explicit ObjectFixture(std::initializer_list<std::pair<const std::string, std::string>> fieldList,
                         const std::string& wkt = "", OGRwkbGeometryType type = wkbUnknown) {
    // The map sorts the fields and keeps the first of two equal names, so the layer definition and
    // the feature agree on one set of fields.
    const std::map<std::string, std::string> fields(fieldList);
    shapetest::FieldList definition;
    for (const auto& field : fields)
      definition.emplace_back(field.first, OFTString);
    OGRLayer* layer = nullptr;
    source = shapetest::makeDataSource(definition, type, shapetest::kUtm32, &layer);
    port = std::make_unique<shp::SHPObjectPersistentDataPort>(nullptr, shapetest::makeFeature(layer, fields, wkt));
    // The object gets plain pointers to the port and to the database member, so the fixture has to
    // keep both alive as long as the object.
    object = std::make_unique<ShapeLibShapeObject>(port.get(), 42, &database);
  }
  // Taken down in reverse: the object points at the port, and the port works over a feature of the
  // source's layer. Left to the members' own destructors, both would go only after GDALClose.
  ~ObjectFixture() {
    object.reset();
    port.reset();
    GDALClose(source);
  }

  FakeSource database;
  GDALDataset* source = nullptr;
  std::unique_ptr<shp::SHPObjectPersistentDataPort> port;
  std::unique_ptr<ShapeLibShapeObject> object;
};

// Keys are attribute names; the values are database fields for a mapping, or the text put in front
// of a value for prefixes.
std::shared_ptr<AttributeNameMap> mapOf(std::initializer_list<std::pair<const std::string, std::string>> entries) {
  return std::make_shared<AttributeNameMap>(entries);
}

} // namespace

TEST(ShapeLibShapeObjectTest, CaseInsensitiveOrder) {
  const case_insensitive_less less;
  // Names that differ only in case must be unordered both ways, or a map sorted by this would hold
  // them as two keys.
  EXPECT_FALSE(less("Name", "NAME"));
  EXPECT_FALSE(less("NAME", "name"));
  // A plain byte comparison would say false here, because 'a' (97) comes after 'A' (65).
  EXPECT_TRUE(less("abc", "ABD"));
  EXPECT_TRUE(less("ab", "ABC"));
  EXPECT_TRUE(caseInsensitiveEqual("Lifts", "LIFTS"));
  EXPECT_FALSE(caseInsensitiveEqual("Lift", "Lifts"));
}

TEST(ShapeLibShapeObjectTest, LanguageFieldsListAsOneAttribute) {
  // NAME, DE_NAME and EN_NAME all reduce to "name", also the one that is not in the current
  // language. The list comes back in lower case and sorted.
  ObjectFixture f({{"NAME", "Alm"}, {"DE_NAME", "Alm"}, {"EN_NAME", "Pasture"}, {"Length", "12"}});
  EXPECT_EQ((std::vector<std::string>{"length", "name"}), f.object->listAttributes());
}

TEST(ShapeLibShapeObjectTest, NameMappingTable) {
  ObjectFixture f({{"NAME", "x"}});
  // The two directions do not cut the same prefixes, so one does not undo the other: x_y is cut
  // only towards the attribute, gr_class only towards the field, and grx_def in neither.
  const struct {
    const char* in;
    const char* attribute; // toAttributeName
    const char* field;     // toDatabaseFieldName
  } cases[] = {
      {"de_name", "name", "name"}, {"x_y", "y", "x_y"},       {"gr_class", "gr_class", "class"},
      {"abc_def", "abc_def", "def"}, {"gr_x", "gr_x", "x"},   {"grx_def", "grx_def", "grx_def"},
      {"a_b", "b", "a_b"},         {"GR_x", "GR_x", "x"},     {"name", "name", "name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.attribute, f.object->toAttributeName(c.in));
    EXPECT_EQ(c.field, f.object->toDatabaseFieldName(c.in));
  }
  // The language prefix is cut before the mapping is consulted: de_difficulty becomes difficulty
  // and then SCHWIERIG. The way back does the same with DE_SCHWIERIG, and both ignore case.
  f.object->setAttributeMapping(mapOf({{"difficulty", "SCHWIERIG"}}));
  EXPECT_EQ("SCHWIERIG", f.object->toDatabaseFieldName("Difficulty"));
  EXPECT_EQ("SCHWIERIG", f.object->toDatabaseFieldName("de_difficulty"));
  EXPECT_EQ("difficulty", f.object->toAttributeName("schwierig"));
  EXPECT_EQ("difficulty", f.object->toAttributeName("DE_SCHWIERIG"));
}

TEST(ShapeLibShapeObjectTest, ValuesComeInTheCurrentLanguageThroughTheMapping) {
  ObjectFixture f({{"NAME", "Alm"}, {"EN_NAME", "Pasture"}, {"SCHWIERIG", "leicht"}, {"CATEGORY", "Huts"}});
  f.object->setAttributeMapping(mapOf({{"difficulty", "SCHWIERIG"}}));
  // There is no DE_NAME, so German falls back to the plain NAME field and leaves EN_NAME alone.
  EXPECT_EQ("Alm", f.object->getName());
  EXPECT_EQ("Huts", f.object->getCategory());
  EXPECT_EQ("leicht", f.object->getAttributeValue("Difficulty"));
  EXPECT_TRUE(f.object->hasAttribute("difficulty"));
  EXPECT_EQ(42u, f.object->getID());

  ObjectFixture english({{"NAME", "Alm"}, {"EN_NAME", "Pasture"}});
  // Set before the first read, since a name already read would stay German.
  english.database.language = "en";
  EXPECT_EQ("Pasture", english.object->getName());
  EXPECT_TRUE(english.object->hasAttribute("name"));
}

TEST(ShapeLibShapeObjectTest, MissingAttributesStayMissingAfterAnyRead) {
  ObjectFixture f({{"NAME", "Alm"}});
  EXPECT_FALSE(f.object->hasAttribute("length"));
  // Reading a missing attribute gives an empty string. That result must not be remembered as a
  // value, or hasAttribute would turn true afterwards.
  EXPECT_EQ("", f.object->getAttributeValue("length"));
  EXPECT_EQ("", f.object->getAttributeValue("length"));
  EXPECT_FALSE(f.object->hasAttribute("length"));
  // An explicit value makes it exist.
  f.object->setAttributeValue("length", "");
  EXPECT_TRUE(f.object->hasAttribute("length"));
}

TEST(ShapeLibShapeObjectTest, LocalValuesWinAndFollowTheLanguage) {
  ObjectFixture f({{"NAME", "Alm"}, {"INFO", "data"}});
  f.object->setAttributeValue("de_info", "lokal");
  EXPECT_TRUE(f.object->hasAttribute("info"));
  EXPECT_EQ("lokal", f.object->getAttributeValue("info"));
  EXPECT_FALSE(f.object->hasAttribute("route"));
  f.object->setAttributeValue("de_route", "Weg");
  EXPECT_TRUE(f.object->hasAttribute("route"));
  f.database.language = "en";
  // The local route was set for German only and the data has no such field, so in English nothing
  // is left to find.
  EXPECT_FALSE(f.object->hasAttribute("route"));
  EXPECT_TRUE(f.object->hasAttribute("info")); // the data has it
}

TEST(ShapeLibShapeObjectTest, AValueIsReadFromTheDataOnce) {
  ObjectFixture f({{"NAME", "Alm"}, {"EN_NAME", "Pasture"}});
  EXPECT_EQ("Alm", f.object->getName());
  f.database.language = "en";
  // The first read settled the value. Only an object that has not read its name yet would answer
  // "Pasture" now.
  EXPECT_EQ("Alm", f.object->getName());
}

TEST(ShapeLibShapeObjectTest, PrefixesOnNonEmptyValuesOnEveryRead) {
  ObjectFixture f({{"NAME", "Alm"}, {"PHONE", "123"}, {"FAX", ""}});
  f.object->setAttributeValuePrefixes(mapOf({{"phone", "tel:"}, {"fax", "fax:"}, {"local", "L-"}}));
  EXPECT_EQ("tel:123", f.object->getAttributeValue("Phone"));
  // The second read shows that the prefix is not added to an already prefixed value, which would
  // give "tel:tel:123".
  EXPECT_EQ("tel:123", f.object->getAttributeValue("phone"));
  EXPECT_EQ("", f.object->getAttributeValue("fax"));
  f.object->setAttributeValue("local", "x");
  EXPECT_EQ("L-x", f.object->getAttributeValue("local"));
  EXPECT_EQ("Alm", f.object->getName());
}

TEST(ShapeLibShapeObjectTest, Latin1ValuesBecomeUtf8UnlessTheCollectionIsUtf8) {
  // The letter ä is the single byte E4 in Latin-1 and the pair C3 A4 in UTF-8.
  ObjectFixture latin({{"NAME", "K\xE4se"}});
  latin.database.utf8 = false;
  EXPECT_EQ("K\xC3\xA4se", latin.object->getName());
  ObjectFixture utf8({{"NAME", "K\xC3\xA4se"}});
  EXPECT_EQ("K\xC3\xA4se", utf8.object->getName());
}

TEST(ShapeLibShapeObjectTest, IconOfTheTreeEntryResolved) {
  ObjectFixture f({{"NAME", "Alm"}});
  try {
    f.object->getIconFilename();
    FAIL() << "no entry, no icon";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Internal database error.", e.what());
  }
  INIFile ini;
  ShapeTree tree(ini);
  ShapeTreeEntry* leaf = tree.insertIntoHierarchy("Alm", {"Food", "Huts"});
  // The icon is set two levels above the leaf, so the lookup has to climb from Alm past Huts to
  // Food before the source resolves the name.
  tree.findEntry({"Food"})->setIconFilename("food.png");
  f.database.entry = leaf;
  EXPECT_EQ("images/food.png", f.object->getIconFilename());
}

TEST(ShapeLibShapeObjectTest, AdaptersTakeOnlyTheirGeometry) {
  const std::string lineError = "SHPObjectGeometryPortLineString3fAdapter: Unsupported geometry type.";
  const std::string pointError = "SHPObjectGeometryPortPoint3fAdapter: Unsupported geometry type.";
  const struct {
    const char* wkt;
    OGRwkbGeometryType type;
    bool line;
    bool point;
  } cases[] = {
      {"LINESTRING Z (1 2 3,4 5 6,7 8 9)", wkbLineString25D, true, false},
      {"LINESTRING (1 2,4 5)", wkbLineString, false, false},
      {"POINT Z (1 2 3)", wkbPoint25D, false, true},
      {"POINT (1 2)", wkbPoint, false, true},
      {"POLYGON Z ((0 0 0,1 0 0,1 1 0,0 0 0))", wkbPolygon25D, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wkt);
    ObjectFixture f({{"NAME", "x"}}, c.wkt, c.type);
    shp::SHPObjectGeometryPort* port = f.object->getGeometryPort();
    ASSERT_NE(nullptr, port);
    // Both outcomes are checked: construction without an exception must be expected by the table,
    // and so must a throw.
    try {
      SHPObjectGeometryPortLineString3fAdapter line(port, shapetest::kUtm32);
      EXPECT_TRUE(c.line);
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.line);
      EXPECT_EQ(lineError, e.what());
    }
    try {
      SHPObjectGeometryPortPoint3fAdapter point(port, shapetest::kUtm32);
      EXPECT_TRUE(c.point);
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.point);
      EXPECT_EQ(pointError, e.what());
    }
  }
}

TEST(ShapeLibShapeObjectTest, AdaptersReadThePortLive) {
  ObjectFixture line({{"NAME", "x"}}, "LINESTRING Z (1 2 3,4 5 6,7 8 9)", wkbLineString25D);
  SHPObjectGeometryPortLineString3fAdapter adapter(line.object->getGeometryPort(), shapetest::kUtm32);
  LineStringData3<float> data = adapter.toLineStringData();
  EXPECT_EQ(shapetest::kUtm32, data.srs);
  ASSERT_EQ(3u, data.vertices.size());
  EXPECT_EQ(Vector3<float>(4, 5, 6), data.vertices[1]);
  EXPECT_EQ(Vector3<float>(7, 8, 9), adapter.getVertex(2));
  // The point goes in through the port, behind the adapter's back. A count of 4 shows that the
  // adapter keeps no vertices of its own.
  line.object->getGeometryPort()->addPoint(Vector3<float>(10, 11, 12));
  EXPECT_EQ(4u, adapter.getVertexCount());
  EXPECT_EQ(3u, data.vertices.size()); // the record is a copy

  ObjectFixture point({{"NAME", "x"}}, "POINT Z (1 2 3)", wkbPoint25D);
  // The fixture's source is in UTM, yet the record carries the reference handed to the adapter: it
  // is passed on as given, and the coordinates are not converted.
  SHPObjectGeometryPortPoint3fAdapter pointAdapter(point.object->getGeometryPort(), shapetest::kLongLat);
  PointData3<float> record = pointAdapter.toPointData();
  EXPECT_EQ(Vector3<float>(1, 2, 3), record.point);
  EXPECT_EQ(shapetest::kLongLat, record.srs);
}
