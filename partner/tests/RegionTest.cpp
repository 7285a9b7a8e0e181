#include "partner/Region.h"

#include "tests/fakes/DeepsearchDocuments.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pistora;

namespace {

QDomElement parseRegions(QDomDocument& document, const std::string& text) {
  EXPECT_TRUE(document.setContent(QByteArray::fromStdString(text), false));
  return document.documentElement();
}

} // namespace

TEST(RegionTest, ReadsRegionsAreasAndTheirDefaults) {
  QDomDocument document;
  const QDomElement root = parseRegions(document, R"(<snow:regions>
    <snow:region id="tirol" name="Tirol" link="http://t">
      <snow:areas>
        <snow:area id="a1" name="One" link="l1" incompleteWarning="x" recommendationsEnabled="True"
                   diaryResultsEnabled="true">
          <snow:subareas><snow:subarea>north</snow:subarea><snow:subarea/><x><snow:subarea>deep</snow:subarea></x></snow:subareas>
        </snow:area>
        <snow:area id="a2" incompleteWarning="7" scaleFactor="1.5"/>
      </snow:areas>
    </snow:region>
    <snow:region id="empty"/>
  </snow:regions>)");
  const QDomElement first = root.firstChildElement("snow:region");
  const Region region = Region::fromXml(first);
  EXPECT_EQ(region.id(), BasicDeepsearchId("tirol", "", ""));
  EXPECT_EQ(region.name(), "Tirol");
  EXPECT_EQ(region.link(), "http://t");
  ASSERT_EQ(region.areaCount(), 2);
  const Area& one = region.area(0);
  EXPECT_EQ(one.id(), BasicDeepsearchId("tirol", "a1", ""));
  EXPECT_EQ(one.name(), "One");
  EXPECT_EQ(one.incompleteWarning(), 0);
  EXPECT_FALSE(one.recommendationsEnabled());
  EXPECT_TRUE(one.diaryResultsEnabled());
  EXPECT_EQ(one.scaleFactor(), 0.0);
  EXPECT_EQ(one.subareas(), (QVector<QString>{"north", "", "deep"}));
  const Area& two = region.area(1);
  EXPECT_EQ(two.incompleteWarning(), 7);
  EXPECT_EQ(two.scaleFactor(), 1.5);
  EXPECT_TRUE(two.name().isEmpty());
  EXPECT_TRUE(two.subareas().isEmpty());

  const Region empty = Region::fromXml(first.nextSiblingElement("snow:region"));
  EXPECT_EQ(empty.areaCount(), 0);
  EXPECT_TRUE(empty.name().isEmpty());
}

TEST(RegionTest, NullElementsRaise) {
  try {
    Region::fromXml(QDomElement());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "pistora::Region::fromXml: null element");
  }
  try {
    Area::fromXml(BasicDeepsearchId(), QDomElement());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "pistora::Area::fromXml: null element");
  }
}

TEST(RegionTest, ReadsTheFakesRegionsDocument) {
  QDomDocument document;
  const std::vector<fakes::DeepsearchRegion> regions = fakes::sampleRegions();
  const QDomElement root = parseRegions(document, fakes::regionsDocument(regions));
  const QDomElement second = root.firstChildElement("snow:region").nextSiblingElement("snow:region");
  const Region region = Region::fromXml(second);
  EXPECT_EQ(region.id().region().toStdString(), regions[1].id);
  ASSERT_EQ(region.areaCount(), static_cast<int>(regions[1].areas.size()));
  EXPECT_EQ(region.area(0).name().toStdString(), regions[1].areas[0].name);
}
