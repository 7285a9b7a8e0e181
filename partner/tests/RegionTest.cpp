/*
 * Checks that regions, their areas and their subareas are read from the service's XML in the same
 * way by two readers. The first tests hand one DOM element to Region::fromXml and pin fields,
 * defaults and the errors for null elements. The last test sends a list of texts through the tree
 * path and through Region::readAll and compares the start of the refusal and then the regions
 * field by field. That comparison shows agreement only, so the test ends by pinning a few results
 * by value.
 */
#include "partner/DeepsearchXml.h"
#include "partner/Region.h"

#include "tests/fakes/DeepsearchDocuments.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace pistora;

namespace {

// The caller owns the document, so the tree stays alive while the returned element is in use.
// Namespace processing is off because the texts in this file use the snow prefix without declaring
// it and the lookups ask for the full name, such as "snow:region".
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
  // "x" is no number, so the warning falls back to 0 instead of raising.
  EXPECT_EQ(one.incompleteWarning(), 0);
  // The flag is on for exactly "true": the "True" in the text reads as false, while the lower-case
  // diaryResultsEnabled reads as true.
  EXPECT_FALSE(one.recommendationsEnabled());
  EXPECT_TRUE(one.diaryResultsEnabled());
  EXPECT_EQ(one.scaleFactor(), 0.0);
  // An empty subarea keeps its place as an empty string, and one wrapped in another element is
  // found too, in document order.
  EXPECT_EQ(one.subareas(), (QVector<QString>{"north", "", "deep"}));
  const Area& two = region.area(1);
  EXPECT_EQ(two.incompleteWarning(), 7);
  EXPECT_EQ(two.scaleFactor(), 1.5);
  EXPECT_TRUE(two.name().isEmpty());
  EXPECT_TRUE(two.subareas().isEmpty());

  // A region without a "snow:areas" child is valid and has no areas; it is not an error.
  const Region empty = Region::fromXml(first.nextSiblingElement("snow:region"));
  EXPECT_EQ(empty.areaCount(), 0);
  EXPECT_TRUE(empty.name().isEmpty());
}

// FAIL() returns from the test, so the Area half runs only once Region has raised. Both messages
// are compared in full, and rewording either one breaks this test.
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

// The expected values come from the sample data instead of literals. The sample must keep at least
// two regions, and the second at least one area, since regions[1].areas[0] is read without a
// check.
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

namespace {

// The regions as the tree reader gives them, or the first words of its
// refusal.
std::string throughTree(const std::string& text, std::vector<Region>& regions) {
  try {
    QDomDocument document;
    xml::parse(QByteArray::fromStdString(text), document);
    for (const QDomElement& element : xml::elementsBelow(xml::documentElement(document, "snow:regions"), "snow:region"))
      regions.push_back(Region::fromXml(element));
  } catch (const std::runtime_error& e) {
    // Eight characters tell the kind of refusal, and the wording after them may differ between the
    // readers. An empty result stands for an accepted text.
    return std::string(e.what()).substr(0, 8);
  }
  return "";
}

// The counterpart of throughTree with the same result convention. readAll is called before the
// loop body first runs, so a refusal raised by that call leaves the regions vector untouched, and
// the tree's vector must then be empty as well.
std::string throughStream(const std::string& text, std::vector<Region>& regions) {
  try {
    for (const Region& region : Region::readAll(QByteArray::fromStdString(text)))
      regions.push_back(region);
  } catch (const std::runtime_error& e) {
    return std::string(e.what()).substr(0, 8);
  }
  return "";
}

// Compares field by field with EXPECT, so one run reports each difference. A field added to Area
// needs a line here, or a difference in it goes unnoticed.
void expectSameAreas(const Area& tree, const Area& stream) {
  EXPECT_EQ(tree.id(), stream.id());
  EXPECT_EQ(tree.name(), stream.name());
  EXPECT_EQ(tree.link(), stream.link());
  EXPECT_EQ(tree.incompleteWarning(), stream.incompleteWarning());
  EXPECT_EQ(tree.recommendationsEnabled(), stream.recommendationsEnabled());
  EXPECT_EQ(tree.diaryResultsEnabled(), stream.diaryResultsEnabled());
  EXPECT_EQ(tree.scaleFactor(), stream.scaleFactor());
  EXPECT_EQ(tree.subareas(), stream.subareas());
}

} // namespace

// The stream reads what the tree reads, element for element, and refuses
// what it refuses.
TEST(RegionTest, TheStreamReadsWhatTheTreeReads) {
  // The checks at the end of the test pick texts by position: 4 is the nesting case, 5 the
  // subareas, and the last one the declared encoding. Put new texts between 5 and the last, or
  // adjust those positions.
  const std::vector<std::string> documents = {
      // What the fakes write, and an empty list.
      fakes::regionsDocument(fakes::sampleRegions()),
      "<snow:regions/>",
      // Another kind of document: no regions.
      "<snow:somethingElse><snow:region id=\"r\"/></snow:somethingElse>",
      // Defaults and unreadable numbers.
      R"(<snow:regions><snow:region id="r"><snow:areas>
           <snow:area id="a" incompleteWarning=" 7" scaleFactor="x" recommendationsEnabled="TRUE"/>
           <snow:area incompleteWarning="-3" scaleFactor="1e3" diaryResultsEnabled="true"/>
         </snow:areas></snow:region></snow:regions>)",
      // Regions at any depth, but none inside another; only a region's
      // first "snow:areas" child; areas at any depth below it, but none
      // inside another.
      R"(<snow:regions><x><snow:region id="deep"><snow:areas><y><snow:area id="a1">
           <snow:area id="inner"/></snow:area></y><snow:region id="nested"><snow:area id="a2"/></snow:region>
         </snow:areas><snow:areas><snow:area id="second"/></snow:areas></snow:region></x>
         <snow:region id="late"><z><snow:areas><snow:area id="not-a-child"/></snow:areas></z></snow:region>
       </snow:regions>)",
      // Subareas: the first child's value, however it is written.
      R"(<snow:regions><snow:region id="r"><snow:areas><snow:area id="a"><snow:subareas>
           <snow:subarea>plain</snow:subarea><snow:subarea/><snow:subarea>  </snow:subarea>
           <snow:subarea>a &amp; b&#10;c</snow:subarea><snow:subarea><![CDATA[<cdata>]]>tail</snow:subarea>
           <snow:subarea>text<![CDATA[cdata]]></snow:subarea><snow:subarea><!--note-->after</snow:subarea>
           <snow:subarea><?pi data?></snow:subarea><snow:subarea><b>bold</b>after</snow:subarea>
           <snow:subarea>  <i/>x</snow:subarea><q><snow:subarea>deep<snow:subarea>inner</snow:subarea></snow:subarea></q>
         </snow:subareas><snow:subareas><snow:subarea>second list</snow:subarea></snow:subareas></snow:area>
       </snow:areas></snow:region></snow:regions>)",
      // Refused alike: not well-formed, a DTD, too deep, cut short, empty.
      "<snow:regions><snow:region id=\"r\"></snow:regions>",
      "<!DOCTYPE snow:regions [<!ENTITY e \"x\">]><snow:regions/>",
      "<snow:regions>" + std::string(200, ' ') + [] {
        // Builds 140 elements nested in each other and closes them again. The text is well-formed,
        // so depth is the one reason to refuse it. The lambda is called on the spot and its string
        // joins the text around it.
        std::string deep;
        for (int i = 0; i < 140; ++i)
          deep += "<d>";
        for (int i = 0; i < 140; ++i)
          deep += "</d>";
        return deep;
      }() + "</snow:regions>",
      "<snow:regions><snow:region",
      "",
      // Another encoding, declared.
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><snow:regions><snow:region id=\"\xd6tz\" name=\"\xd6tztal\"/>"
      "</snow:regions>",
  };
  for (std::size_t i = 0; i < documents.size(); ++i) {
    // Names the text's position in a failure message, as the assertions are shared by the whole
    // list.
    SCOPED_TRACE("document " + std::to_string(i));
    std::vector<Region> tree, stream;
    EXPECT_EQ(throughTree(documents[i], tree), throughStream(documents[i], stream));
    // An ASSERT, because the loop below indexes both vectors up to the size of the first; the area
    // count is guarded in the same way.
    ASSERT_EQ(tree.size(), stream.size());
    for (std::size_t r = 0; r < tree.size(); ++r) {
      EXPECT_EQ(tree[r].id(), stream[r].id());
      EXPECT_EQ(tree[r].name(), stream[r].name());
      EXPECT_EQ(tree[r].link(), stream[r].link());
      ASSERT_EQ(tree[r].areaCount(), stream[r].areaCount());
      for (int a = 0; a < tree[r].areaCount(); ++a)
        expectSameAreas(tree[r].area(a), stream[r].area(a));
    }
  }
  // The cases say something: the stream found what the cases are about.
  std::vector<Region> nesting;
  ASSERT_EQ(throughStream(documents[4], nesting), "");
  ASSERT_EQ(nesting.size(), 2u);
  // Region "deep" keeps a1 and a2: "inner" lies inside a1, and "second" is in the second
  // "snow:areas". The region "nested" is not listed itself, though its area a2 counts for "deep".
  // "late" is the other region found.
  EXPECT_EQ(nesting[0].areaCount(), 2);
  std::vector<Region> subareas;
  ASSERT_EQ(throughStream(documents[5], subareas), "");
  // One entry per outer subarea, taken from its first child: the CDATA wins over "tail", a comment
  // gives "note", a processing instruction gives "data", and a leading element such as <b> gives
  // an empty string. Blank text is empty too. "inner" and the second list do not appear.
  EXPECT_EQ(subareas[0].area(0).subareas(),
            (QVector<QString>{"plain", "", "", "a & b\nc", "<cdata>", "text", "note", "data", "", "", "deep"}));
  // The byte d6 is Ö in ISO-8859-1 but is not valid UTF-8 before a "t", so the name comes out
  // right only if the declared encoding is followed.
  std::vector<Region> latin;
  ASSERT_EQ(throughStream(documents.back(), latin), "");
  EXPECT_EQ(latin[0].name(), QString::fromUtf8("Ötztal"));
}
