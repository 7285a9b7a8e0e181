// The nesting checks in front of the two tree readers of XML: the count over
// markup for the property tree, and the streaming check for Qt's DOM. Deep
// texts are refused whole; markup that only looks like elements does not
// count; real files read as before.

#include "app/common/ShallowXml.h"
#include "app/common/XmlHelpers.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <exception>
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
      // A stray closing tag cannot hide the levels after it: any closing
      // tag ends the open element, whatever its name.
      {"<r></x><a><b/></a>", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(c.depth, shallowxml::nestingDepth(c.text));
  }
}

// Element levels of a tree; the reader's own children ("<xmlattr>",
// "<xmlcomment>") are no elements, but an element's name may begin with '<'.
std::size_t elementDepth(const boost::property_tree::ptree& tree) {
  std::size_t deepest = 0;
  for (const auto& child : tree)
    if (child.first != "<xmlattr>" && child.first != "<xmlcomment>")
      deepest = std::max(deepest, 1 + elementDepth(child.second));
  return deepest;
}

// Texts that the tree reader tokenises its own way. Each is counted as the
// reader nests it: where it reads the text, the count is its tree's depth.
TEST(ShallowXml, CountsAsTheTreeReaderTokenises) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::size_t depth;
  } cases[] = {
      // Quotes outside attribute values are plain characters, of a name or
      // of text: they open nothing.
      {"<a'><b><c/></b></a'>", 3},
      {"<a>it's<b x=\"'\"><c/></b></a>", 3},
      {"<a><b></b'><c><d/></c></a>", 3},
      // A '<' is a name character: "<<b>" is an element named "<b".
      {"<a><<b><c/></b></a>", 3},
      // Found by fuzzing: a quote in a name, '&' and a stray '<'.
      {"<\xff\xff\xff{A'><<ED/><DDm&&a&</>DDD>p,enco>p;\x06q;</t>", 2},
      {"<a&b><c/></a&b>", 2},
      // References are taken whole, the numeric ones in either base.
      {"<a x='&apos;&#39;&#x27;' y=\"&quot;\"><b>&lt;&amp;&gt;</b></a>", 2},
      {"<a x='&#;'><b/></a>", 2},
      // "<!-->" opens a comment that "-->" ends, not the '>' in it.
      {"<a><!--><b><c/></b>--><d/></a>", 2},
      {"<a><!-- -- > <b> --><c/></a>", 2},
      // An unknown "<!" ends at its first '>'.
      {"<a><!-x><b/></a>", 2},
      {"<a><![CDAT[<x>]]><b/></a>", 2},
      {"<a><![CDATA[<x><y>]]><b/></a>", 2},
      // A document type, with a bracketed subset read to its matching ']'.
      {"<!DOCTYPE a [<!ENTITY e '<x>'> [<y>]]><a><b/></a>", 2},
      {"<a><!DOCTYPE b><c/></a>", 2},
      {"<!DOCTYPEa><a/>", 1},
      // Processing instructions and the declaration end at "?>" only.
      {"<?pi '?><a><b/></a>", 2},
      {"<a><?pi x='?>'<b/>?></a>", 2},
      // The reader stops where it fails: nothing after counts.
      {"</x><a><b/></a>", 0},
      {"<a>x < y<b><c/></b></a>", 1},
      {"<a><b/ ><c><d/></c></a>", 2},
      {"<a x=1><b/></a>", 1},
      {"<a x='&#1'><b/></a>", 1},
      {"<a><!-- <b><c/>", 1},
      // Text ends at the first NUL, as for the reader.
      {"<a/>\0<b><c><d>"s, 1},
      {"<a>\0</a><b><c><d>"s, 1},
      // A byte-order mark before the first element.
      {"\xEF\xBB\xBF<a><b/></a>", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(c.depth, shallowxml::nestingDepth(c.text));
    boost::property_tree::ptree tree;
    std::istringstream in(c.text);
    try {
      shallowxml::read(in, tree);
    } catch (const std::exception&) {
      continue;
    }
    EXPECT_EQ(c.depth, elementDepth(tree));
  }
}

// What the settings, proxy and start-up writers produce reads back at its own
// depth, whatever the values hold.
TEST(ShallowXml, FilesOfTheTreeWriterReadBack) {
  for (const std::string& value :
       {std::string("plain"), std::string("it's \"quoted\" & <tagged> ]]> --> ?>"),
        std::string("<!-- <a><b> -->"), std::string("\xc3\xa9t\xc3\xa9\r\n\ttab")}) {
    SCOPED_TRACE(value);
    boost::property_tree::ptree tree;
    tree.put("settings.proxy.hostName", value);
    tree.put("settings.proxy.<xmlattr>.kind", value);
    tree.put(std::string(repeated("l.", 62)) + "leaf", value);
    tree.add("settings.<xmlcomment>", "a comment");
    std::ostringstream out;
    boost::property_tree::write_xml(
        out, tree, boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    EXPECT_EQ(63u, shallowxml::nestingDepth(out.str()));
    boost::property_tree::ptree back;
    std::istringstream in(out.str());
    shallowxml::read(in, back);
    EXPECT_EQ(value, back.get<std::string>("settings.proxy.hostName"));
    EXPECT_EQ(value, back.get<std::string>("settings.proxy.<xmlattr>.kind"));
    EXPECT_EQ(value, back.get<std::string>(std::string(repeated("l.", 62)) + "leaf"));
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

// "<a>" `times` times as one UTF-7 run, every character in base64.
QByteArray utf7Opened(int times) {
  QByteArray units;
  for (int i = 0; i < times; ++i)
    units += QByteArray("\0<\0a\0>", 6);
  return "+" + units.toBase64(QByteArray::OmitTrailingEquals) + "-";
}

int treeDepth(const QDomNode& node) {
  int deepest = 0;
  for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
    if (child.isElement())
      deepest = std::max(deepest, 1 + treeDepth(child));
  return deepest;
}

TEST(ShallowXml, TheTreeReaderReadsTheCharactersThatWereChecked) {
  // Without a declaration the stream reader takes bytes as UTF-8 and the
  // tree reader took the encoding of any leading "<?xml...?>": 32,000
  // levels in one UTF-7 run were one level to the check and overflowed
  // the stack of the tree reader.
  const QByteArray stylesheet = "<?xml-stylesheet encoding=\"UTF-7\"?>";
  const QByteArray declared = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>";
  const struct {
    QByteArray text;
    bool fits;
    int depth;
    QString root;
    const char* why;
  } cases[] = {
      // Read as UTF-8 by both: the run stays text.
      {stylesheet + "<r>" + utf7Opened(32000) + "</r>", true, 1, "r", ""},
      {stylesheet + "<r>" + utf7Opened(3) + "</r>", true, 1, "r", ""},
      // A real declaration decodes the run for both: deep, or nested as checked.
      {declared + "<r>" + utf7Opened(200) + "</r>", false, 0, "", "elements nested deeper than 128"},
      {declared + "<r>" + utf7Opened(1) + "+ADw-/a+AD4-</r>", true, 2, "r", ""},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><r>\xe9</r>", true, 1, "r", ""},
      {QByteArray("\xff\xfe<\0r\0/\0>\0", 10), true, 1, "r", ""},
      {"<?xml version=\"1.0\" encoding=\"x-none\"?><r/>", false, 0, "", "an unknown encoding \"x-none\""},
      {"<r><a></r>", false, 0, "", "1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(70).toStdString());
    QString why;
    EXPECT_EQ(c.fits, xmlhelpers::fitsTreeReader(c.text, &why)) << why.toStdString();
    QDomDocument document;
    EXPECT_EQ(c.fits, xmlhelpers::readTree(c.text, document, &why)) << why.toStdString();
    if (*c.why)
      EXPECT_TRUE(why.startsWith(QLatin1String(c.why))) << why.toStdString();
    else
      EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_EQ(c.depth, treeDepth(document));
    EXPECT_EQ(c.root, document.documentElement().tagName());
  }
  QDomDocument latin;
  ASSERT_TRUE(xmlhelpers::readTree("<?xml version='1.0' encoding='ISO-8859-1'?><r>\xe9</r>", latin));
  EXPECT_EQ(QString(QChar(0xe9)), latin.documentElement().text());
}

} // namespace
