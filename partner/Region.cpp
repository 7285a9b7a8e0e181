/*
 * Turns the service's regions document into Region and Area values by two routes that have to
 * agree: fromXml walks an element tree already built, while readAll streams the raw bytes and
 * fills the same fields. The attribute helpers give the stream its defaults, and FirstChildValue
 * rebuilds what the tree's first child node would hold. A field added to one route needs its
 * counterpart in the other. Malformed input to readAll raises an error instead of giving a partial
 * list.
 */
#include "partner/Region.h"

#include "partner/DeepsearchXml.h"

#include "app/common/XmlHelpers.h"

#include <QByteArray>
#include <QDomElement>
#include <QXmlStreamReader>

#include <stdexcept>

namespace pistora {

Area Area::fromXml(const BasicDeepsearchId& regionId, const QDomElement& element) {
  if (element.isNull())
    throw std::runtime_error("pistora::Area::fromXml: null element");
  Area area;
  area.m_id = BasicDeepsearchId(regionId.region(), xml::text(element, "id"), QString());
  area.m_name = xml::text(element, "name");
  area.m_link = xml::text(element, "link");
  area.m_incompleteWarning = xml::integer(element, "incompleteWarning");
  area.m_recommendationsEnabled = xml::flag(element, "recommendationsEnabled");
  area.m_diaryResultsEnabled = xml::flag(element, "diaryResultsEnabled");
  area.m_scaleFactor = xml::real(element, "scaleFactor");
  // Only the first child node counts. An element there has no node value, so such a subarea still
  // adds an entry, an empty one.
  for (const QDomElement& subarea : xml::elementsBelow(xml::firstChild(element, "snow:subareas"), "snow:subarea"))
    area.m_subareas.push_back(subarea.firstChild().nodeValue());
  return area;
}

Region Region::fromXml(const QDomElement& element) {
  if (element.isNull())
    throw std::runtime_error("pistora::Region::fromXml: null element");
  Region region;
  // The id has to be set before the loop below, since each area copies its region part.
  region.m_id = BasicDeepsearchId(xml::text(element, "id"), QString(), QString());
  region.m_name = xml::text(element, "name");
  region.m_link = xml::text(element, "link");
  const QVector<QDomElement> areas = xml::elementsBelow(xml::firstChild(element, "snow:areas"), "snow:area");
  region.m_areas.reserve(areas.size());
  for (const QDomElement& area : areas)
    region.m_areas.push_back(Area::fromXml(region.m_id, area));
  return region;
}

namespace {

QString text(const QXmlStreamAttributes& attributes, QLatin1String name) {
  return attributes.value(name).toString();
}

// A missing attribute, stray characters or a number too large for int all give 0: "12" reads as
// 12, "12.5" as 0.
int integer(const QXmlStreamAttributes& attributes, QLatin1String name) {
  bool ok = false;
  const int value = attributes.value(name).toInt(&ok, 10);
  return ok ? value : 0;
}

double real(const QXmlStreamAttributes& attributes, QLatin1String name) {
  bool ok = false;
  const double value = attributes.value(name).toDouble(&ok);
  return ok ? value : 0.0;
}

bool flag(const QXmlStreamAttributes& attributes, QLatin1String name) {
  return attributes.value(name) == QLatin1String("true");
}

// What a subarea's first child node gives as its value, the way the tree
// reader builds it: whitespace-only text is no node there, adjacent text is
// one node, and an element, a comment or an instruction first ends it.
class FirstChildValue {
public:
  void start() {
    m_state = Waiting;
    m_value = QString();
  }
  void element() { end(); }
  // Leading whitespace is skipped, but once text has begun it is kept. A CDATA section counts even
  // when blank and never joins other text: "ab" followed by a CDATA "cd" yields "ab", while the
  // CDATA section first yields "cd" and drops the text after it.
  void text(const QXmlStreamReader& reader) {
    if (m_state == Done || (m_state == Waiting && reader.isWhitespace() && !reader.isCDATA()))
      return;
    if (reader.isCDATA()) {
      if (m_state == Waiting)
        m_value = reader.text().toString();
      m_state = Done;
      return;
    }
    m_value += reader.text();
    m_state = Collecting;
  }
  // A comment or instruction that comes first is itself the value; after text it only closes it,
  // so text on its far side is not added.
  void other(const QString& value) {
    if (m_state == Waiting)
      m_value = value;
    end();
  }
  const QString& value() const { return m_value; }

private:
  void end() { m_state = Done; }

  enum State { Waiting, Collecting, Done } m_state = Done;
  QString m_value;
};

} // namespace

// A start tag is tested only for the next kind not yet open, so a name matches only within its
// parent. In a plain document a region opens at depth 2, its areas at 3, an area at 4, its
// subareas at 5 and a subarea at 6. Attributes are taken at the start tag, and the finished value
// joins its parent's list at the end tag.
QVector<Region> Region::readAll(const QByteArray& body) {
  QString document;
  QString why;
  if (!xmlhelpers::decodeDocument(body, document, &why))
    throw std::runtime_error("refused: " + why.toStdString());
  QXmlStreamReader reader(document);
  // Names are matched as written, "snow:" prefix included.
  reader.setNamespaceProcessing(false);

  QVector<Region> regions;
  Region region;
  Area area;
  FirstChildValue subarea;
  // The depth of the open element of each kind, or 0. Only the first
  // "snow:areas" child of a region and "snow:subareas" child of an area is
  // read; nothing inside a match is matched again.
  int depth = 0;
  bool regionsDocument = false;
  int inRegion = 0, inAreas = 0, inArea = 0, inSubareas = 0, inSubarea = 0;
  bool areasTaken = false, subareasTaken = false;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
    case QXmlStreamReader::StartElement: {
      if (++depth > xmlhelpers::kMaxTreeDepth)
        throw std::runtime_error(
            QStringLiteral("refused: elements nested deeper than %1").arg(xmlhelpers::kMaxTreeDepth).toStdString());
      const QStringRef name = reader.qualifiedName();
      // With another root the flag stays false and no region matches, yet the document is read to
      // its end, so malformed XML still raises.
      if (depth == 1) {
        regionsDocument = name == QLatin1String("snow:regions");
      } else if (inSubarea) {
        if (depth == inSubarea + 1)
          subarea.element();
      } else if (!inRegion) {
        if (regionsDocument && name == QLatin1String("snow:region")) {
          const QXmlStreamAttributes attributes = reader.attributes();
          region = Region();
          region.m_id = BasicDeepsearchId(text(attributes, QLatin1String("id")), QString(), QString());
          region.m_name = text(attributes, QLatin1String("name"));
          region.m_link = text(attributes, QLatin1String("link"));
          inRegion = depth;
          areasTaken = false;
        }
      } else if (!inAreas) {
        if (depth == inRegion + 1 && !areasTaken && name == QLatin1String("snow:areas")) {
          inAreas = depth;
          areasTaken = true;
        }
      } else if (!inArea) {
        if (name == QLatin1String("snow:area")) {
          const QXmlStreamAttributes attributes = reader.attributes();
          area = Area();
          area.m_id = BasicDeepsearchId(region.m_id.region(), text(attributes, QLatin1String("id")), QString());
          area.m_name = text(attributes, QLatin1String("name"));
          area.m_link = text(attributes, QLatin1String("link"));
          area.m_incompleteWarning = integer(attributes, QLatin1String("incompleteWarning"));
          area.m_recommendationsEnabled = flag(attributes, QLatin1String("recommendationsEnabled"));
          area.m_diaryResultsEnabled = flag(attributes, QLatin1String("diaryResultsEnabled"));
          area.m_scaleFactor = real(attributes, QLatin1String("scaleFactor"));
          inArea = depth;
          subareasTaken = false;
        }
      } else if (!inSubareas) {
        if (depth == inArea + 1 && !subareasTaken && name == QLatin1String("snow:subareas")) {
          inSubareas = depth;
          subareasTaken = true;
        }
      } else if (name == QLatin1String("snow:subarea")) {
        inSubarea = depth;
        subarea.start();
      }
      break;
    }
    case QXmlStreamReader::EndElement:
      // The depth is still that of the closing element, as it drops only after this chain. It is
      // at least 1 here, so the 0 of a kind that is not open cannot match.
      if (depth == inSubarea) {
        area.m_subareas.push_back(subarea.value());
        inSubarea = 0;
      } else if (depth == inSubareas) {
        inSubareas = 0;
      } else if (depth == inArea) {
        // Only now are the subareas complete. The moved-from area is replaced at once, so nothing
        // carries over.
        region.m_areas.push_back(std::move(area));
        area = Area();
        inArea = 0;
      } else if (depth == inAreas) {
        inAreas = 0;
      } else if (depth == inRegion) {
        regions.push_back(std::move(region));
        region = Region();
        inRegion = 0;
      }
      --depth;
      break;
    case QXmlStreamReader::Characters:
      if (inSubarea && depth == inSubarea)
        subarea.text(reader);
      break;
    case QXmlStreamReader::Comment:
      // Outside the root both depth and inSubarea are 0, so equality alone would let a comment
      // there through to the collector.
      if (inSubarea && depth == inSubarea)
        subarea.other(reader.text().toString());
      break;
    case QXmlStreamReader::ProcessingInstruction:
      if (inSubarea && depth == inSubarea)
        subarea.other(reader.processingInstructionData().toString());
      break;
    case QXmlStreamReader::DTD:
      throw std::runtime_error("refused: a document type declaration");
    default:
      break;
    }
  }
  // atEnd() also turns true on an error, so a broken or cut-off document leaves the loop normally
  // and is told apart only here; the regions gathered so far are dropped.
  if (reader.hasError())
    throw std::runtime_error(QStringLiteral("%1:%2:%3")
                                 .arg(reader.lineNumber())
                                 .arg(reader.columnNumber())
                                 .arg(reader.errorString())
                                 .toStdString());
  return regions;
}

} // namespace pistora
