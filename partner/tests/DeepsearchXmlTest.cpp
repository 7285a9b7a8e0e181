// The partner documents' reading helpers against hostile replies: nesting
// past the tree reader's depth and DTDs are refused before a tree is built,
// and nested elements of one name are listed once, not once per ancestor.

#include "partner/DeepsearchXml.h"
#include "partner/Region.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace pistora;

namespace {

QByteArray repeated(const char* part, int times) {
  QByteArray text;
  for (int i = 0; i < times; ++i)
    text += part;
  return text;
}

std::string refusal(const QByteArray& body) {
  QDomDocument document;
  try {
    xml::parse(body, document);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "accepted";
}

TEST(DeepsearchXmlTest, DeepOrDeclaredDocumentsAreRefusedBeforeATreeIsBuilt) {
  // 100,000 levels ended the network thread in the tree reader.
  EXPECT_EQ("refused: elements nested deeper than 128",
            refusal("<snow:regions>" + repeated("<snow:region>", 100000)));
  EXPECT_EQ("refused: a document type declaration",
            refusal("<!DOCTYPE r [<!ENTITY e \"x\">]><snow:regions>&e;</snow:regions>"));
  EXPECT_EQ("accepted", refusal("<snow:regions>" + repeated("<x>", 100) + repeated("</x>", 100) + "</snow:regions>"));
  // A document that is not well-formed says where, as before.
  EXPECT_EQ(0u, refusal("<snow:regions><x></snow:regions>").find("1:"));
}

TEST(DeepsearchXmlTest, NestedElementsOfOneNameAreListedOnce) {
  // Nested regions, each with an area: read with every ancestor, n of them
  // made n(n+1)/2 areas and as many requests.
  const int n = 100;
  QDomDocument document;
  xml::parse("<snow:regions>" +
                 repeated("<snow:region id=\"r\"><snow:areas><snow:area id=\"a\"/></snow:areas>", n) +
                 repeated("</snow:region>", n) + "</snow:regions>",
             document);
  const QVector<QDomElement> regions = xml::elementsBelow(document.documentElement(), "snow:region");
  ASSERT_EQ(1, regions.size());
  EXPECT_EQ(1, Region::fromXml(regions[0]).areaCount());

  // Any depth below a wrapper still counts, in document order, and the
  // siblings after a nested subtree are reached.
  xml::parse("<l><w><i n=\"1\"><i n=\"x\"/></i></w><i n=\"2\"/><w><w><i n=\"3\"/></w></w><i n=\"4\"/></l>", document);
  QStringList order;
  for (const QDomElement& element : xml::elementsBelow(document.documentElement(), "i"))
    order << element.attribute("n");
  EXPECT_EQ(QStringList({"1", "2", "3", "4"}), order);
  EXPECT_TRUE(xml::elementsBelow(QDomElement(), "i").isEmpty());
}

} // namespace
