// The nesting checks in front of the two tree readers of XML: the count over
// markup for the property tree, and the streaming check for Qt's DOM. Deep
// texts are refused whole; markup that only looks like elements does not
// count; real files read as before.

#include "app/common/ShallowXml.h"
#include "app/common/XmlHelpers.h"

#include <QByteArray>
#include <QString>

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string repeated(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += part;
  return text;
}

TEST(ShallowXml, CountsElementsButNotMarkupThatOnlyLooksLikeThem) {
  const struct {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"", 0},
      {"<a/>", 1},
      {"<a><b/><c><d/></c></a>", 3},
      {"<a x='>' y=\"<b><c>\"><b></b></a>", 2},
      {"<a><!-- <b><c><d> --><![CDATA[<e><f>]]><?pi <g>?></a>", 1},
      {"<?xml version=\"1.0\"?><!DOCTYPE a><a><b/></a>", 2},
      // Unclosed starts count, as the reader builds them before it fails.
      {repeated("<a>", 30000), 30000},
      {repeated("<a>", 100) + repeated("</a>", 100) + "<b/>", 100},
      // A stray closing tag cannot hide the levels after it.
      {"</x></x><a><b/></a>", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(c.depth, shallowxml::nestingDepth(c.text));
  }
}

TEST(ShallowXml, DeepTextsAreRefusedAndShallowOnesRead) {
  // 30,000 levels once ended every start in the tree reader.
  for (const std::string& deep :
       {repeated("<a>", 30000), repeated("<a>", 65) + repeated("</a>", 65), repeated("<a x=\"1\">", 20000)}) {
    boost::property_tree::ptree tree;
    std::istringstream in(deep);
    EXPECT_THROW(shallowxml::read(in, tree), std::runtime_error);
    EXPECT_TRUE(tree.empty());
  }
  boost::property_tree::ptree tree;
  std::istringstream in("<?xml version=\"1.0\"?><active>true</active><hostName>p</hostName>" +
                        repeated("<a>", 63) + "<port>8080</port>" + repeated("</a>", 63));
  shallowxml::read(in, tree);
  EXPECT_EQ("true", tree.get<std::string>("active"));
  EXPECT_EQ(8080, tree.get<int>(std::string(repeated("a.", 63)) + "port"));
}

TEST(ShallowXml, TheTreeReaderGetsOnlyShallowWellFormedDocumentsWithoutADtd) {
  const struct {
    QByteArray text;
    bool fits;
    const char* why;
  } cases[] = {
      {"<snow:regions><snow:region id=\"1\"/></snow:regions>", true, ""},
      {QByteArray(repeated("<a>", 128).c_str()) + QByteArray(repeated("</a>", 128).c_str()), true, ""},
      {QByteArray(repeated("<a>", 129).c_str()) + QByteArray(repeated("</a>", 129).c_str()), false,
       "elements nested deeper than 128"},
      {QByteArray(repeated("<a>", 25000).c_str()), false, "elements nested deeper than 128"},
      {"<!DOCTYPE a [<!ENTITY e \"<a><a></a></a>\">]><a>&e;</a>", false, "a document type declaration"},
      {"<a><b></a>", false, "1:"},
      {"", false, "1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(60).toStdString());
    QString why;
    EXPECT_EQ(c.fits, xmlhelpers::fitsTreeReader(c.text, &why));
    if (*c.why)
      EXPECT_TRUE(why.startsWith(QLatin1String(c.why))) << why.toStdString();
    else
      EXPECT_TRUE(why.isEmpty()) << why.toStdString();
  }
}

} // namespace
