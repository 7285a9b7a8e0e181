// Data ports over OGR features: defaults, field mapping, transaction
// numbers, generic access and the colour text.

#include "ShapeModelSupport.h"
#include "engine/shapes/shp/SHPObject.h"
#include "engine/shapes/shp/SHPObjectDataPort.h"
#include "engine/shapes/shp/SHPObjectGeometryPort.h"
#include "engine/shapes/shp/SHPFieldIndex.h"
#include "engine/shapes/shp/SHPShapefile.h"

#include <gtest/gtest.h>

#include <ogr_feature.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace shapetest;
using shp::SHPObjectPersistentDataPort;

namespace {

// Keeps a GDAL data source with one layer and makes ports over new features of it. The settings
// pointer is read when port is called, so a test has to set it before that, and it affects only
// ports made afterwards.
struct Layer {
  explicit Layer(const FieldList& fields, OGRwkbGeometryType type = wkbPoint25D) {
    source = makeDataSource(fields, type, kUtm32, &layer);
  }
  // A test that hands the data source to a shapefile sets the pointer to null, so that it is
  // closed just once; GDALClose accepts null.
  ~Layer() { GDALClose(source); }
  // A port over a new feature; mapping follows the shapefile.
  std::unique_ptr<SHPObjectPersistentDataPort> port(const std::map<std::string, std::string>& values,
                                                    const std::string& wkt = "POINT (1 2 3)",
                                                    shp::SHPShapefile* shapefile = nullptr) {
    return std::make_unique<SHPObjectPersistentDataPort>(shapefile, makeFeature(layer, values, wkt), settings);
  }
  GDALDataset* source = nullptr;
  OGRLayer* layer = nullptr;
  const INIFile* settings = nullptr; // the ports' defaults, else the shapefile's
};

Vector4<float> rgba(float r, float g, float b, float a = 1.0f) { return Vector4<float>(r, g, b, a); }

// Compares each component by itself with a small tolerance, as the values are floats that may come
// from text.
void expectColor(const Vector4<float>& actual, const Vector4<float>& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6);
  EXPECT_NEAR(actual.y, expected.y, 1e-6);
  EXPECT_NEAR(actual.z, expected.z, 1e-6);
  EXPECT_NEAR(actual.w, expected.w, 1e-6);
}

} // namespace

TEST(ShapeDataPort, FeatureWithoutFieldsGivesTheDefaults) {
  // A nullopt takes the key out of the store, so the values expected below are the ones built into
  // the code. The name of the fly-to field has to be set even here, because getFlyToDistance
  // throws without it.
  IniSettings ini{{"SHAPE_POINTSIZE", std::nullopt},
                  {"SHAPE_LINEWIDTH", std::nullopt},
                  {"SHAPE_EXTRUSION_HEIGHT", std::nullopt},
                  {"SHAPE_MINIMUM_ICON_HEIGHT_FACTOR", std::nullopt},
                  {"SHAPE_SHOW_ICON_DEFAULT", std::nullopt},
                  {"SHAPE_DEFAULT_HTML", std::nullopt},
                  {"FLYTO_DISTANCE", std::nullopt},
                  {"FLYTO_DISTANCE_FIELD", "FLY"}};
  // The layer has no fields at all, so each getter has to do without one.
  Layer layer({});
  layer.settings = ini.store();
  auto port = layer.port({});
  EXPECT_EQ(port->getName(), "");
  EXPECT_EQ(port->getFont(), "Arial");
  EXPECT_FLOAT_EQ(port->getFontSize(), 21.0f);
  EXPECT_FLOAT_EQ(port->getSize(), 50.0f);
  EXPECT_FLOAT_EQ(port->getFadeDistance(), 500.0f);
  EXPECT_FLOAT_EQ(port->getCullDistance(), 20000.0f);
  EXPECT_DOUBLE_EQ(port->getIconHeight(), 100.0);
  EXPECT_DOUBLE_EQ(port->getHighlightTextScale(), 1.0);
  EXPECT_TRUE(port->isActive());
  EXPECT_FALSE(port->hasLine());
  EXPECT_FALSE(port->isParentsMainObject());
  EXPECT_EQ(port->getIcon(), "");
  EXPECT_EQ(port->getIconLabel(), "");
  EXPECT_EQ(port->getItemIcon(), "");
  EXPECT_EQ(port->getLink(), "");
  EXPECT_EQ(port->getHoverImg(), "");
  EXPECT_TRUE(port->getGroups().empty());
  EXPECT_FALSE(port->getForceTooltip());
  expectColor(port->getColor(shp::SELECTION_NORMAL), rgba(1, 1, 1));
  expectColor(port->getColor(shp::SELECTION_SELECTED), rgba(1, 0, 1));
  expectColor(port->getColor(shp::SELECTION_NONE), rgba(1, 1, 1));
  expectColor(port->getColor(shp::SELECTION_HIGHLIGHT), rgba(1, 1, 0));
  EXPECT_FLOAT_EQ(port->getPointSize(), 3.0f);
  EXPECT_FLOAT_EQ(port->getLineWidth(), 3.0f);
  EXPECT_FLOAT_EQ(port->getExtrusionHeight(), 20.0f);
  EXPECT_FLOAT_EQ(port->getMinimumIconHeightFactor(), 0.125f);
  EXPECT_FLOAT_EQ(port->getFlyToDistance(), 500.0f);
  // A point layer shows its icon by default.
  EXPECT_TRUE(port->showIcon());
  // Without camera fields the position is the null vector, which also means that the camera
  // parameters are not complete.
  EXPECT_EQ(port->getCameraPosition(), Vector3<double>::null);
  EXPECT_FALSE(port->hasAllCameraParameters());
  bool usedDefault = false;
  // The flag tells the caller that no page came from the feature. It is set even when the default
  // is itself empty.
  EXPECT_EQ(port->getHtmlPage(0, &usedDefault), "");
  EXPECT_TRUE(usedDefault);
  // Both numbers start at 1, and none of the getters called above has raised them.
  EXPECT_EQ(port->getTransactionNumber(shp::TRANSACTION_GEOMETRY), 1u);
  EXPECT_EQ(port->getTransactionNumber(shp::TRANSACTION_ATTRIBUTES), 1u);
}

TEST(ShapeDataPort, DefaultsComeFromTheIni) {
  IniSettings ini{{"SHAPE_POINTSIZE", "4.5"},
                  {"SHAPE_LINEWIDTH", "2.5"},
                  {"SHAPE_EXTRUSION_HEIGHT", "33"},
                  {"SHAPE_MINIMUM_ICON_HEIGHT_FACTOR", "0.5"},
                  {"SHAPE_SHOW_ICON_DEFAULT", "0"},
                  {"SHAPE_DEFAULT_HTML", "default.html"},
                  {"FLYTO_DISTANCE", "750"},
                  {"FLYTO_DISTANCE_FIELD", "FLY"}};
  Layer layer({});
  layer.settings = ini.store();
  auto port = layer.port({});
  EXPECT_FLOAT_EQ(port->getPointSize(), 4.5f);
  EXPECT_FLOAT_EQ(port->getLineWidth(), 2.5f);
  EXPECT_FLOAT_EQ(port->getExtrusionHeight(), 33.0f);
  EXPECT_FLOAT_EQ(port->getMinimumIconHeightFactor(), 0.5f);
  // The setting takes precedence over the layer's type, which alone would show the icon of a
  // point.
  EXPECT_FALSE(port->showIcon());
  // The flag is optional; a caller that does not need it passes null.
  EXPECT_EQ(port->getHtmlPage(1, nullptr), "default.html");
  EXPECT_FLOAT_EQ(port->getFlyToDistance(), 750.0f);
}

TEST(ShapeDataPort, DefaultsFollowEveryChangeOfTheirStore) {
  Layer layer({});
  // Each turn makes a new store, which may lie at the address of the one before, so values
  // remembered by address alone would be wrong. The repeated 6 adds a new store with an unchanged
  // value.
  for (const char* value : {"4.5", "6", "6", "7.25"}) {
    IniSettings ini{{"SHAPE_POINTSIZE", value}, {"SHAPE_SHOW_ICON_DEFAULT", "0"}};
    layer.settings = ini.store();
    auto port = layer.port({});
    EXPECT_FLOAT_EQ(port->getPointSize(), std::stof(value)) << "a store made after another";
    EXPECT_FALSE(port->showIcon());
    // The port was made before this change, so it must not hold on to the default it has already
    // given out.
    ini.set("SHAPE_POINTSIZE", "9");
    EXPECT_FLOAT_EQ(port->getPointSize(), 9.0f) << "the store changed";
    ini.set("SHAPE_POINTSIZE", std::nullopt);
    ini.set("SHAPE_SHOW_ICON_DEFAULT", std::nullopt);
    EXPECT_FLOAT_EQ(port->getPointSize(), 3.0f) << "the value removed";
    EXPECT_TRUE(port->showIcon());
  }
}

TEST(ShapeDataPort, TypedFieldsAreRead) {
  IniSettings ini{{"FLYTO_DISTANCE_FIELD", "FLY"}};
  Layer layer({{"NAME", OFTString},     {"SIZE", OFTReal},       {"DIST_OUT", OFTReal},
               {"DISTANCE", OFTReal},   {"MIN_HIG_FAC", OFTReal}, {"LINE", OFTInteger},
               {"ACTIVE", OFTInteger},  {"ICON_HOEHE", OFTReal},  {"FLY", OFTReal},
               {"COLOR", OFTString},    {"SEL_COLOR", OFTString}, {"SHOW_ICON", OFTInteger},
               {"POP_WIDTH", OFTInteger}, {"POP_HEIGHT", OFTInteger}});
  layer.settings = ini.store();
  // The fields LINE and ACTIVE are flags kept as integers: 2 counts as true just like 1, and 0 as
  // false.
  auto port = layer.port({{"NAME", "Hut"},       {"SIZE", "12"},      {"DIST_OUT", "100"},
                          {"DISTANCE", "9000"},  {"MIN_HIG_FAC", "0.5"}, {"LINE", "2"},
                          {"ACTIVE", "0"},       {"ICON_HOEHE", "40"}, {"FLY", "321"},
                          {"COLOR", "#ff"},      {"SEL_COLOR", "bogus"}, {"SHOW_ICON", "0"},
                          {"POP_WIDTH", "300"},  {"POP_HEIGHT", "0"}});
  EXPECT_EQ(port->getName(), "Hut");
  // No FONT_SIZE: the font size falls back to SIZE.
  EXPECT_FLOAT_EQ(port->getFontSize(), 12.0f);
  EXPECT_FLOAT_EQ(port->getFadeDistance(), 100.0f);
  EXPECT_FLOAT_EQ(port->getCullDistance(), 9000.0f);
  // 0.5 read as an integer is 0.
  EXPECT_FLOAT_EQ(port->getMinimumIconHeightFactor(), 0.0f);
  EXPECT_TRUE(port->hasLine());
  EXPECT_FALSE(port->isActive());
  EXPECT_DOUBLE_EQ(port->getIconHeight(), 40.0);
  EXPECT_FLOAT_EQ(port->getFlyToDistance(), 321.0f);
  // The digits after "#" are read as one number: "#ff" is 0x0000ff and therefore blue, not a
  // shortened form of another colour.
  expectColor(port->getColor(shp::SELECTION_NORMAL), rgba(0, 0, 1));
  // Unreadable colour text is black; the highlight derives from blue.
  expectColor(port->getColor(shp::SELECTION_SELECTED), rgba(0, 0, 0));
  expectColor(port->getColor(shp::SELECTION_HIGHLIGHT), rgba(0, 1, 1));
  EXPECT_FALSE(port->showIcon());
  int width = 7, height = 8;
  // The size counts only if both parts are set. With a height of 0 the call returns false and
  // leaves the caller's 7 and 8 as they were.
  EXPECT_FALSE(port->getPopupSize(width, height));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 8);

  auto two = layer.port({{"MIN_HIG_FAC", "2"}, {"POP_WIDTH", "300"}, {"POP_HEIGHT", "200"}});
  // A field value of 2 comes out as 1.
  EXPECT_FLOAT_EQ(two->getMinimumIconHeightFactor(), 1.0f);
  EXPECT_TRUE(two->getPopupSize(width, height));
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
}

TEST(ShapeDataPort, FieldMappingFollowsTheShapefileAndPrefix) {
  Layer layer({{"NAME", OFTString},
               {"DE_NAME", OFTString},
               {"GROUP_L_0", OFTString},
               {"GROUP_L_1", OFTString},
               {"DE_GR_L_0", OFTString},
               {"DE_GR_L_1", OFTString},
               {"DE_GR_L_2", OFTString}});
  const std::map<std::string, std::string> values{{"NAME", "plain"},       {"DE_NAME", "deutsch"},
                                                  {"GROUP_L_0", "a"},      {"GROUP_L_1", "b"},
                                                  {"DE_GR_L_0", "x"},      {"DE_GR_L_1", "y"},
                                                  {"DE_GR_L_2", ""}};
  // The second argument switches the mapping of names on or off. Both ports get the same values,
  // so the switch is all that differs between them.
  shp::SHPShapefile mapped(false, true), unmapped(false, false);
  // The mapping is a single object shared by all tests of the process. Each test that changes the
  // prefix leaves it at DE again, and this one depends on that.
  ASSERT_EQ(shp::SHPFieldMapping::getInstance()->getLanguagePrefix(), "DE");
  auto on = layer.port(values, "POINT (1 2 3)", &mapped);
  auto off = layer.port(values, "POINT (1 2 3)", &unmapped);
  EXPECT_EQ(on->getName(), "deutsch");
  // The third mapped field exists but is empty, and an empty field adds no group.
  EXPECT_EQ(on->getGroups(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(off->getName(), "plain");
  EXPECT_EQ(off->getGroups(), (std::vector<std::string>{"a", "b"}));
  // Generic access never maps.
  EXPECT_EQ(on->asString("NAME"), "plain");

  // Setting groups uses the mapped fields as well, so GROUP_L_0 keeps its "a". There are three
  // such fields for four groups: "r" goes into the last one and "s" has no field to go to.
  on->setGroups({"p", "q", "r", "s"});
  EXPECT_EQ(on->asString("DE_GR_L_2"), "r");
  EXPECT_EQ(on->asString("GROUP_L_0"), "a");
}

// Ports of files whose fields lie in different orders, read in turn by one
// thread: each port finds its own file's fields, before and after the
// prefix changes, with and without a suffix, whether the thread keeps
// answers for all the files or for fewer.
TEST(ShapeDataPort, FieldsFoundByLogicalNameAreEachFilesOwn) {
  const std::vector<std::string> names{"NAME", "DE_NAME", "DE_GR_L_0", "GROUP_L_0", "FONT", "ICON"};
  // Members are destroyed in reverse order: the port with its feature first, then the shapefile,
  // which closes the data source, and the layer last, whose own pointer is null by then.
  struct File {
    std::unique_ptr<Layer> layer;
    std::unique_ptr<shp::SHPShapefile> shapefile;
    std::unique_ptr<SHPObjectPersistentDataPort> port;
  };
  std::vector<File> files(6);
  // File k begins its fields with names[k], so a name has a different index in each of the six
  // files: NAME is at 0 in file 0, at 5 in file 1 and at 4 in file 2. An index remembered from one
  // file would read a wrong field in the next.
  for (std::size_t k = 0; k < files.size(); ++k) {
    FieldList fields;
    for (std::size_t i = 0; i < names.size(); ++i)
      fields.emplace_back(names[(i + k) % names.size()], OFTString);
    File& f = files[k];
    f.layer = std::make_unique<Layer>(fields);
    f.shapefile = std::make_unique<shp::SHPShapefile>(false, true);
    ASSERT_TRUE(f.shapefile->attach(f.layer->source, f.layer->layer, false));
    f.layer->source = nullptr; // the shapefile closes it
    const std::string n = std::to_string(k);
    f.port = f.layer->port({{"NAME", "plain " + n},
                            {"DE_NAME", "deutsch " + n},
                            {"DE_GR_L_0", "gruppe " + n},
                            {"GROUP_L_0", "group " + n},
                            {"FONT", "font " + n}},
                           "POINT (1 2 3)", f.shapefile.get());
  }
  shp::SHPFieldMapping* mapping = shp::SHPFieldMapping::getInstance();
  ASSERT_EQ(mapping->getLanguagePrefix(), "DE");
  // First as few files as the thread keeps answers for, then more.
  for (const std::size_t count : {std::size_t{3}, files.size()})
    for (const char* prefix : {"DE", "", "DE"}) {
      // The prefix changes while the ports stay alive, so answers found under the old prefix must
      // not be used under the new one. Going back to DE asks the same for a prefix that was in use
      // before.
      mapping->setLanguagePrefix(prefix);
      const bool german = *prefix != '\0';
      // The first round may have to look the fields up, while the second can meet answers that are
      // already kept; both must give the same texts.
      for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < count; ++k) {
          SCOPED_TRACE("prefix \"" + std::string(prefix) + "\", file " + std::to_string(k) + " of " +
                       std::to_string(count));
          const std::string n = std::to_string(k);
          SHPObjectPersistentDataPort& port = *files[k].port;
          EXPECT_EQ(port.getName(), (german ? "deutsch " : "plain ") + n);
          EXPECT_EQ(port.getGroups(), std::vector<std::string>{(german ? "gruppe " : "group ") + n});
          EXPECT_EQ(port.getFont(), "font " + n);
          // The field ICON is present in each file but was given no value, which reads as empty
          // text.
          EXPECT_EQ(port.getIcon(), "");
        }
    }
}

TEST(ShapeDataPort, FieldMappingNames) {
  shp::SHPFieldMapping* mapping = shp::SHPFieldMapping::getInstance();
  // Some names are shortened as well as prefixed: GROUP to GR, HTML_IMG to HTML, ICON_LABEL to
  // ICON_L. So DE_GR_L_0 fits into the ten characters of a DBF field name, where DE_GROUP_L_0
  // would not. The ending of HTML_IMG_A stays, and FONT does not depend on the language.
  EXPECT_EQ(mapping->getMappedField("NAME"), "DE_NAME");
  EXPECT_EQ(mapping->getMappedField("GROUP"), "DE_GR");
  EXPECT_EQ(mapping->getMappedField("HTML_IMG"), "DE_HTML");
  EXPECT_EQ(mapping->getMappedField("HTML_IMG_A"), "DE_HTML_A");
  EXPECT_EQ(mapping->getMappedField("ICON_LABEL"), "DE_ICON_L");
  EXPECT_EQ(mapping->getMappedField("LINK"), "DE_LINK");
  EXPECT_EQ(mapping->getMappedField("FONT"), "FONT");
  // An empty prefix gives the logical name back unchanged, with neither a leading underscore nor
  // the shortening.
  mapping->setLanguagePrefix("");
  EXPECT_EQ(mapping->getMappedField("NAME"), "NAME");
  EXPECT_EQ(mapping->getMappedField("GROUP"), "GROUP");
  mapping->setLanguagePrefix("EN");
  EXPECT_EQ(mapping->getMappedField("NAME"), "EN_NAME");
  mapping->setLanguagePrefix("DE");
}

// The language changes on the GUI thread while loaders map names on theirs:
// every name mapped meanwhile is whole, under the old or the new language.
TEST(ShapeDataPort, NamesMapWholeWhileTheLanguageChanges) {
  shp::SHPFieldMapping* mapping = shp::SHPFieldMapping::getInstance();
  // The third prefix is too long for the space that string objects commonly have inside, so
  // setting it moves the text to other memory. A reader that met the string halfway through the
  // change would then be likely to show it.
  const std::vector<std::string> prefixes{"DE", "", "ENGLISH_LONGER_THAN_ANY_SHORT_STRING", "FR"};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  // Each thread writes to a vector of its own. All three exist before the first thread starts, so
  // the references held by the threads stay valid.
  std::vector<std::vector<std::string>> seen(3);
  for (std::vector<std::string>& names : seen)
    readers.emplace_back([&] {
      while (!stop.load())
        names.push_back(mapping->getMappedField("GROUP"));
    });
  // The 2000 changes go through the four prefixes 500 times while the readers are running.
  for (int i = 0; i < 2000; ++i)
    mapping->setLanguagePrefix(prefixes[std::size_t(i) % prefixes.size()]);
  // The readers are stopped and joined before their vectors are read, which is why those need no
  // lock.
  stop = true;
  for (std::thread& reader : readers)
    reader.join();
  mapping->setLanguagePrefix("DE");
  // An empty prefix gives GROUP and the others give the prefix followed by _GR, so a name mixed
  // from two languages would match none of the four texts. How many names each thread collected is
  // left open.
  for (const std::vector<std::string>& names : seen)
    for (const std::string& name : names)
      ASSERT_TRUE(name == "GROUP" || name == "DE_GR" || name == "FR_GR" ||
                  name == "ENGLISH_LONGER_THAN_ANY_SHORT_STRING_GR")
          << name;
}

// Which transaction number each setter raises, with its field present and
// absent.
TEST(ShapeDataPort, SettersRaiseTheirTransactionNumbers) {
  // Always means that the number rises even when the layer lacks the field, IfPresent that it
  // rises only with the field there, and Never that it stays in both cases.
  enum Raise { Never, Always, IfPresent };
  // One setter with the one field it writes to, the number it is checked against and the rule by
  // which it raises that number.
  struct Case {
    const char* name;
    const char* field;
    OGRFieldType type;
    std::function<void(SHPObjectPersistentDataPort&)> set;
    shp::TransactionId id;
    Raise raise;
  };
  const Vector4<float> red(1, 0, 0, 1);
  // The extrusion height is the one value in this table that counts as geometry; all others are
  // checked against the number of the attributes. Never does not mean that nothing is written:
  // setCullDistance fills DISTANCE, as the next test shows, yet leaves the number alone.
  const Case cases[] = {
      {"setName", "NAME", OFTString, [](auto& p) { p.setName("n"); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setFont", "FONT", OFTString, [](auto& p) { p.setFont("f"); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setFontSize", "FONT_SIZE", OFTReal, [](auto& p) { p.setFontSize(9); }, shp::TRANSACTION_ATTRIBUTES, IfPresent},
      {"setSize", "SIZE", OFTReal, [](auto& p) { p.setSize(9); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setLineWidth", "LINE_WIDTH", OFTReal, [](auto& p) { p.setLineWidth(9); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setExtrusionHeight", "EXTRUSION", OFTReal, [](auto& p) { p.setExtrusionHeight(9); }, shp::TRANSACTION_GEOMETRY, Always},
      {"setFadeDistance", "DIST_OUT", OFTReal, [](auto& p) { p.setFadeDistance(9); }, shp::TRANSACTION_ATTRIBUTES, IfPresent},
      {"setCullDistance", "DISTANCE", OFTReal, [](auto& p) { p.setCullDistance(9); }, shp::TRANSACTION_ATTRIBUTES, Never},
      {"setHasLine", "LINE", OFTInteger, [](auto& p) { p.setHasLine(true); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setMinimumIconHeightFactor", "MIN_HIG_FAC", OFTReal, [](auto& p) { p.setMinimumIconHeightFactor(2); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setActive", "ACTIVE", OFTInteger, [](auto& p) { p.setActive(false); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setIcon", "ICON", OFTString, [](auto& p) { p.setIcon("i"); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setHoverImg", "HOVER_IMG", OFTString, [](auto& p) { p.setHoverImg("h"); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setIconLabel", "ICON_LABEL", OFTString, [](auto& p) { p.setIconLabel("l"); }, shp::TRANSACTION_ATTRIBUTES, IfPresent},
      {"setIconHeight", "ICON_HOEHE", OFTReal, [](auto& p) { p.setIconHeight(9); }, shp::TRANSACTION_ATTRIBUTES, IfPresent},
      {"setParentsMainObject", "MAIN_OBJ", OFTInteger, [](auto& p) { p.setParentsMainObject(true); }, shp::TRANSACTION_ATTRIBUTES, IfPresent},
      {"setHtmlPage", "HTML_IMG", OFTString, [](auto& p) { p.setHtmlPage("x"); }, shp::TRANSACTION_ATTRIBUTES, Never},
      {"setColor 0", "COLOR", OFTString, [red](auto& p) { p.setColor(red, shp::SELECTION_NORMAL); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setColor 2", "COLOR", OFTString, [red](auto& p) { p.setColor(red, shp::SELECTION_NONE); }, shp::TRANSACTION_ATTRIBUTES, Always},
      {"setGroups", "GROUP_L_0", OFTString, [](auto& p) { p.setGroups({"g"}); }, shp::TRANSACTION_ATTRIBUTES, Never},
      {"setTextHighlightScale", "TXT_SCALE", OFTReal, [](auto& p) { p.setTextHighlightScale(2); }, shp::TRANSACTION_ATTRIBUTES, Never},
      {"setImageLink", "LINK", OFTString, [](auto& p) { p.setImageLink("l"); }, shp::TRANSACTION_ATTRIBUTES, Never},
  };
  for (const Case& c : cases) {
    for (bool present : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (present ? " present" : " absent"));
      // The layer has the field of the case or no field at all, so its presence is the only
      // difference between the two passes.
      Layer layer(present ? FieldList{{c.field, c.type}} : FieldList{});
      auto port = layer.port({});
      const unsigned before = port->getTransactionNumber(c.id);
      // The number of the other kind is remembered too, because a setter must not raise both.
      const unsigned otherBefore = port->getTransactionNumber(
          c.id == shp::TRANSACTION_GEOMETRY ? shp::TRANSACTION_ATTRIBUTES : shp::TRANSACTION_GEOMETRY);
      c.set(*port);
      const bool raised = c.raise == Always || (c.raise == IfPresent && present);
      EXPECT_EQ(port->getTransactionNumber(c.id), before + (raised ? 1u : 0u));
      EXPECT_EQ(port->getTransactionNumber(c.id == shp::TRANSACTION_GEOMETRY ? shp::TRANSACTION_ATTRIBUTES
                                                                              : shp::TRANSACTION_GEOMETRY),
                otherBefore);
    }
  }
}

TEST(ShapeDataPort, SettersWriteTheFields) {
  Layer layer({{"COLOR", OFTString}, {"SEL_COLOR", OFTString}, {"DISTANCE", OFTReal}, {"LINE", OFTInteger},
               {"CAM_X", OFTReal}, {"CAM_Y", OFTReal}, {"CAM_Z", OFTReal}, {"CAM_UPX", OFTReal},
               {"CAM_UPY", OFTReal}});
  auto port = layer.port({});
  // Blue 0.5 times 255 is 127.5, which is cut to 127 or hexadecimal 7f. Red and green are 0 and
  // leave no leading zeros, hence "#7f", which reads back as a pure blue. The alpha of 0.3 is not
  // written.
  port->setColor(Vector4<float>(0, 0, 0.5f, 0.3f), shp::SELECTION_NORMAL);
  EXPECT_EQ(port->asString("COLOR"), "#7f");
  port->setColor(Vector4<float>(1, 0, 0, 1), shp::SELECTION_SELECTED);
  EXPECT_EQ(port->asString("SEL_COLOR"), "#ff0000");
  // Selection 2 has no field: nothing written.
  port->setColor(Vector4<float>(0, 1, 0, 1), shp::SELECTION_NONE);
  EXPECT_EQ(port->asString("COLOR"), "#7f");
  port->setCullDistance(1234);
  EXPECT_DOUBLE_EQ(port->asDouble("DISTANCE"), 1234.0);
  port->setHasLine(true);
  EXPECT_EQ(port->asInteger("LINE"), 1);
  // Taken only now, since the setters above have already raised the number.
  const unsigned attributes = port->getTransactionNumber(shp::TRANSACTION_ATTRIBUTES);
  port->setCameraPosition(Vector3<double>(1, 2, 3));
  EXPECT_EQ(port->getCameraPosition(), Vector3<double>(1, 2, 3));
  // The three fields of the position count as one change, so the number rises by 1 and not by 3.
  EXPECT_EQ(port->getTransactionNumber(shp::TRANSACTION_ATTRIBUTES), attributes + 1);
  // Only two of the three up fields: neither written nor raised.
  port->setCameraUp(Vector3<double>(0, 0, 1));
  // A vector is read and written as a whole or not at all: without CAM_UPZ the getter gives the
  // null vector, and the two fields that do exist stay untouched.
  EXPECT_EQ(port->getCameraUp(), Vector3<double>::null);
  EXPECT_DOUBLE_EQ(port->asDouble("CAM_UPX"), 0.0);
  EXPECT_EQ(port->getTransactionNumber(shp::TRANSACTION_ATTRIBUTES), attributes + 1);
}

TEST(ShapeDataPort, CameraParametersNeedThreeNonZeroVectors) {
  FieldList fields;
  for (const char* name : {"CAM_X", "CAM_Y", "CAM_Z", "CAM_DIRX", "CAM_DIRY", "CAM_DIRZ", "CAM_UPX", "CAM_UPY", "CAM_UPZ"})
    fields.emplace_back(name, OFTReal);
  Layer layer(fields);
  // Fields without a value read as 0, so the three vectors are (100, 0, 0), (0, 1, 0) and (0, 0,
  // 1), and one component different from 0 is enough for each.
  auto port = layer.port({{"CAM_X", "100"}, {"CAM_DIRY", "1"}, {"CAM_UPZ", "1"}});
  EXPECT_TRUE(port->hasAllCameraParameters());
  // A direction of length 0.001 is still taken for zero, so the test for zero works with a
  // tolerance and not with an exact comparison.
  auto tiny = layer.port({{"CAM_X", "100"}, {"CAM_DIRY", "0.001"}, {"CAM_UPZ", "1"}});
  EXPECT_FALSE(tiny->hasAllCameraParameters());
}

TEST(ShapeDataPort, HtmlPageFollowsTheTarget) {
  Layer layer({{"HTML_TAR", OFTString}, {"HTML_IMG", OFTString}, {"HTML_IMG_A", OFTString}});
  // The target RightHTMLWidget exchanges the two pages: index 0 gives HTML_IMG_A and index 1 gives
  // HTML_IMG. With the other target they come in their plain order.
  auto right = layer.port({{"HTML_TAR", "RightHTMLWidget"}, {"HTML_IMG", "main"}, {"HTML_IMG_A", "other"}});
  auto left = layer.port({{"HTML_TAR", "Left"}, {"HTML_IMG", "main"}, {"HTML_IMG_A", "other"}});
  bool usedDefault = true;
  EXPECT_EQ(right->getHtmlPage(0, &usedDefault), "other");
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(right->getHtmlPage(1, nullptr), "main");
  EXPECT_EQ(left->getHtmlPage(0, nullptr), "main");
  // An index other than 0 is treated like 1, so 5 gives the second page and no error.
  EXPECT_EQ(left->getHtmlPage(5, nullptr), "other");
  IniSettings ini{{"SHAPE_DEFAULT_HTML", "fallback"}};
  layer.settings = ini.store();
  // An empty page text counts as missing, so the default from the settings is used and the flag
  // says so.
  auto empty = layer.port({{"HTML_IMG", ""}});
  EXPECT_EQ(empty->getHtmlPage(0, &usedDefault), "fallback");
  EXPECT_TRUE(usedDefault);
}

TEST(ShapeDataPort, GenericAccess) {
  Layer layer({{"NAME", OFTString}, {"NAME_DE", OFTString}, {"DE_NAME", OFTString}, {"N", OFTInteger},
               {"R", OFTReal}, {"EXTRUSION", OFTReal}});
  auto all = layer.port({{"NAME", "plain"}, {"NAME_DE", "suffixed"}, {"DE_NAME", "prefixed"}, {"N", "7"}, {"R", "2.5"}});
  // A localized name is looked for with the language in front, then behind, then without it. All
  // three fields exist here, so DE_NAME wins over NAME_DE; for EN neither form exists and NAME
  // answers.
  EXPECT_EQ(all->asLocalizedString("NAME", "DE"), "prefixed");
  EXPECT_EQ(all->asLocalizedString("NAME", "EN"), "plain");
  EXPECT_EQ(all->asInteger("N"), 7);
  EXPECT_FLOAT_EQ(all->asFloat("R"), 2.5f);
  EXPECT_DOUBLE_EQ(all->asDouble("R"), 2.5);
  EXPECT_TRUE(all->hasAttribute("N"));
  EXPECT_FALSE(all->hasAttribute("X"));
  // The same call also takes the class's own constants for attributes. This layer has the field
  // for the extrusion height but none for the line width.
  EXPECT_TRUE(all->hasAttribute(SHPObjectPersistentDataPort::ATTRIBUTE_EXTRUSION_HEIGHT));
  EXPECT_FALSE(all->hasAttribute(SHPObjectPersistentDataPort::ATTRIBUTE_LINE_WIDTH));
  // The names come in the order of the layer's fields, with those that were given no value
  // included.
  EXPECT_EQ(all->listAttributes(), (std::vector<std::string>{"NAME", "NAME_DE", "DE_NAME", "N", "R", "EXTRUSION"}));

  Layer suffixOnly({{"NAME", OFTString}, {"NAME_DE", OFTString}});
  EXPECT_EQ(suffixOnly.port({{"NAME", "plain"}, {"NAME_DE", "suffixed"}})->asLocalizedString("NAME", "DE"), "suffixed");

  // Access by a free name has no default to fall back on, unlike the named getters, so a missing
  // field throws. The five calls share one message that names the field.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { all->asString("X"); }, [&] { all->asInteger("X"); }, [&] { all->asFloat("X"); },
           [&] { all->asDouble("X"); }, [&] { all->asLocalizedString("X", "DE"); }}) {
    try {
      call();
      // Reached only when the call returned without throwing. The failure is recorded and the loop
      // goes on, so the remaining calls are still checked.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Field not present: X");
    }
  }
}

TEST(ShapeDataPort, FlyToDistanceWithoutItsFieldSettingThrows) {
  // The name of the field to read comes from this setting. Without it there is nothing to look up,
  // and the getter throws even though the distance itself has a default.
  IniSettings ini{{"FLYTO_DISTANCE_FIELD", std::nullopt}};
  Layer layer({});
  layer.settings = ini.store();
  auto port = layer.port({});
  try {
    port->getFlyToDistance();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // message begins and leaves its ending open.
    EXPECT_EQ(std::string(e.what()).rfind("no default value available for INI parameter 'FLYTO_DISTANCE_FIELD'", 0), 0u)
        << e.what();
  }
}

TEST(ShapeDataPort, HeightProfileNeedsTwoPoints) {
  Layer layer({{"H_PROFILE", OFTInteger}}, wkbLineString25D);
  // A single point has no course to draw, so the profile stays off although the field asks for it.
  EXPECT_FALSE(layer.port({{"H_PROFILE", "1"}}, "LINESTRING (0 0 0)")->showHeightProfile());
  EXPECT_TRUE(layer.port({{"H_PROFILE", "1"}}, "LINESTRING (0 0 0,1 1 1)")->showHeightProfile());
  EXPECT_FALSE(layer.port({{"H_PROFILE", "0"}}, "LINESTRING (0 0 0,1 1 1)")->showHeightProfile());
  Layer plain({}, wkbLineString25D);
  // Without the field the profile is shown for a line of two points; only a field value of 0 turns
  // it off.
  EXPECT_TRUE(plain.port({}, "LINESTRING (0 0 0,1 1 1)")->showHeightProfile());
  // A line layer does not show icons unless told.
  EXPECT_FALSE(plain.port({}, "LINESTRING (0 0 0,1 1 1)")->showIcon());
}

TEST(ShapeDataPort, GeometryPortFitsTheGeometryType) {
  struct Case {
    OGRwkbGeometryType layerType;
    const char* wkt;
    // Receives the result of getGeometry, which may be null: for a multipoint there is no geometry
    // port, and the check expects just that.
    std::function<bool(shp::SHPObjectGeometryPort*)> check;
  };
  // A dynamic_cast also succeeds for derived classes. The plain line therefore has to be shown not
  // to be a multi-line port as well, while the other cases name the class they expect and nothing
  // more.
  const Case cases[] = {
      {wkbPoint25D, "POINT (1 2 3)", [](auto* g) { return dynamic_cast<shp::SHPPointPersistentGeometryPort*>(g) != nullptr; }},
      {wkbLineString, "LINESTRING (0 0,1 1)", [](auto* g) { return dynamic_cast<shp::SHPLinePersistentGeometryPort*>(g) != nullptr && !dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(g); }},
      {wkbPolygon, "POLYGON ((0 0,1 0,1 1,0 0))", [](auto* g) { return dynamic_cast<shp::SHPPolygonPersistentGeometryPort*>(g) != nullptr; }},
      {wkbMultiLineString, "MULTILINESTRING ((0 0,1 1))", [](auto* g) { return dynamic_cast<shp::SHPMultiLinePersistentGeometryPort*>(g) != nullptr; }},
      {wkbMultiPolygon, "MULTIPOLYGON (((0 0,1 0,1 1,0 0)))", [](auto* g) { return dynamic_cast<shp::SHPMultiPolygonPersistentGeometryPort*>(g) != nullptr; }},
      {wkbMultiPoint, "MULTIPOINT (0 0,1 1)", [](auto* g) { return g == nullptr; }},
      // No geometry: the layer's type decides.
      {wkbLineString25D, "", [](auto* g) { return dynamic_cast<shp::SHPLinePersistentGeometryPort*>(g) != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wkt);
    // The layer gets no fields here, so the kind of port can depend only on the feature's geometry
    // and the type of the layer.
    Layer layer({}, c.layerType);
    auto port = layer.port({}, c.wkt);
    EXPECT_TRUE(c.check(port->getGeometry()));
  }
}

// ---- the field index of a layer definition ----
namespace {

// Holds an OGR definition by its reference count: a new one starts at 0, Reference makes it 1, and
// Release deletes it when the count is back at 0. An object of this struct must not be copied, as
// each copy would release the same definition.
struct FieldIndexDefinition {
  explicit FieldIndexDefinition(const std::vector<std::string>& names) : defn(new OGRFeatureDefn("fields")) {
    defn->Reference();
    for (const std::string& name : names)
      add(name);
  }
  ~FieldIndexDefinition() { defn->Release(); }
  // AddFieldDefn copies the field, so the local one may go out of scope. A new field is put at the
  // end and leaves the indexes of the earlier ones as they were.
  void add(const std::string& name) {
    OGRFieldDefn field(name.c_str(), OFTString);
    defn->AddFieldDefn(&field);
  }
  OGRFeatureDefn* defn;
};

// Every name of the table against OGR's answer and the one expected.
void expectIndexAsOgr(const shp::SHPFieldIndex& index, OGRFeatureDefn* defn,
                 const std::vector<std::pair<std::string, int>>& cases) {
  // OGR is asked first, so a mistake in the table of expected values can be told from a mistake of
  // the index.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(defn->GetFieldIndex(c.first.c_str()), c.second);
    EXPECT_EQ(index.find(defn, c.first), c.second);
  }
}

TEST(ShapeFieldIndex, AnswersAsOgrWithoutCase) {
  // The names at 0 and 3 differ only in case, and the last one contains bytes beyond ASCII.
  FieldIndexDefinition d({"NAME", "de_Name", "ICON_POS", "name", "x1", "Ort_\xC3\x9C"});
  const shp::SHPFieldIndex index(d.defn);
  expectIndexAsOgr(index, d.defn,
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
  FieldIndexDefinition d({"NAME", "ICON"});
  const shp::SHPFieldIndex index(d.defn);
  // The definition grows after the index was made. The index has to notice this and pass the
  // question on, or "length" would be reported as missing.
  d.add("LENGTH");
  expectIndexAsOgr(index, d.defn, {{"length", 2}, {"icon", 1}, {"TYPE", -1}});

  // The same names in the opposite order: an answer taken from the index without checking the
  // definition would exchange 0 and 1.
  FieldIndexDefinition other({"ICON", "NAME"});
  expectIndexAsOgr(index, other.defn, {{"NAME", 1}, {"ICON", 0}});

  // An index made without a definition knows no names and leaves the answer to OGR. With a null
  // definition there is nobody to ask, and the result is -1.
  const shp::SHPFieldIndex empty;
  expectIndexAsOgr(empty, d.defn, {{"NAME", 0}, {"length", 2}});
  EXPECT_EQ(index.find(nullptr, "NAME"), -1);
}

// The language first before, then after the name, then the name alone; the
// answer each thread keeps for a scan never answers for another index, for
// another definition, or for one that has changed since.
TEST(ShapeFieldIndex, LocalizedNamesAndTheAnswerKeptForAScan) {
  // The three definitions cover the three steps of the search: DE_NAME at 2 in the first, only the
  // form NAME_FR in the second, and only the bare NAME in the third.
  FieldIndexDefinition both({"NAME", "NAME_FR", "DE_NAME", "ICON"}), suffixed({"NAME_FR", "NAME"});
  FieldIndexDefinition plain({"ICON", "NAME"});
  const shp::SHPFieldIndex bothIndex(both.defn), suffixedIndex(suffixed.defn), plainIndex(plain.defn);
  // The order of the questions matters. Some repeat the one before, so the kept answer may serve;
  // others change the index, the definition or the language, so it must not. Asking bothIndex
  // about the plain definition has to give 1, the place of NAME there, and not the 2 of its own.
  struct Ask {
    const shp::SHPFieldIndex* index;
    OGRFeatureDefn* defn;
    const char *name, *language;
    int expected;
  } asks[] = {
      {&bothIndex, both.defn, "NAME", "DE", 2},     {&bothIndex, both.defn, "NAME", "de", 2},
      {&bothIndex, both.defn, "name", "FR", 1},     {&suffixedIndex, suffixed.defn, "NAME", "FR", 0},
      {&suffixedIndex, suffixed.defn, "NAME", "DE", 1}, {&plainIndex, plain.defn, "NAME", "DE", 1},
      {&plainIndex, plain.defn, "NAME", "DE", 1},  {&bothIndex, both.defn, "NAME", "DE", 2},
      {&bothIndex, both.defn, "ICON", "DE", 3},     {&bothIndex, both.defn, "TYPE", "DE", -1},
      {&bothIndex, both.defn, "TYPE", "DE", -1},    {&bothIndex, plain.defn, "NAME", "DE", 1},
      {&bothIndex, both.defn, "NAME", "IT", 0},
  };
  // The second round begins with whatever answer the first has left behind, so the first question
  // is asked in a different state as well.
  for (int round = 0; round < 2; ++round)
    for (const Ask& a : asks) {
      SCOPED_TRACE(std::string(a.name) + "/" + a.language);
      EXPECT_EQ(a.index->findLocalized(a.defn, a.name, a.language), a.expected);
    }
  // A field added after the index was made: OGR answers, and the new field
  // is found at once, though the same question was answered just before.
  EXPECT_EQ(plainIndex.findLocalized(plain.defn, "NAME", "DE"), 1);
  // The new field gets index 2, behind ICON and NAME. Because the form with the language in front
  // goes first, the right answer changes from 1 to 2, and the kept 1 has to be dropped.
  plain.add("DE_NAME");
  EXPECT_EQ(plainIndex.findLocalized(plain.defn, "NAME", "DE"), 2);
  // A copy answers as the index it was made from.
  const shp::SHPFieldIndex copy = bothIndex;
  EXPECT_EQ(copy.findLocalized(both.defn, "NAME", "DE"), 2);
}

} // namespace
