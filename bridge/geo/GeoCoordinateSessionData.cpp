/*
 * Stores a coordinate as the child elements lat, lon and height of a session part and reads them
 * back in whatever order they come.
 */
#include "bridge/geo/GeoCoordinateSessionData.h"

#include "bridge/core/GeoCoordinate.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qmlbridge {

GeoCoordinateSessionData::GeoCoordinateSessionData(QObject* parent)
    : SessionData(QStringLiteral("geoCoordinate"), parent), m_position(new GeoCoordinate(this)) {
  m_position->reset();
}

void GeoCoordinateSessionData::onReset() { m_position->reset(); }

void GeoCoordinateSessionData::onLoad(QXmlStreamReader& reader) {
  double lat = m_position->lat();
  double lon = m_position->lon();
  double height = m_position->height();
  while (reader.readNextStartElement()) {
    const QStringRef name = reader.name();
    double* target = name == QLatin1String("lat") ? &lat
                     : name == QLatin1String("lon") ? &lon
                     : name == QLatin1String("height") ? &height
                                                       : nullptr;
    // An unknown element is skipped whole; otherwise the next readNextStartElement() would step
    // into its children or stop at its end tag.
    if (!target) {
      reader.skipCurrentElement();
      continue;
    }
    bool ok = false;
    // Reading the text also moves past the end tag, which the loop relies on to find the next
    // sibling.
    const double value = reader.readElementText(QXmlStreamReader::SkipChildElements).toDouble(&ok);
    if (ok)
      *target = value;
  }
  m_position->setLatLonHeight(lat, lon, height);
}

void GeoCoordinateSessionData::onSave(QXmlStreamWriter& writer) {
  // Six significant digits, not six decimals: 123.456789 is stored as 123.457.
  writer.writeTextElement(QStringLiteral("lat"), QString::number(m_position->lat(), 'g', 6));
  writer.writeTextElement(QStringLiteral("lon"), QString::number(m_position->lon(), 'g', 6));
  writer.writeTextElement(QStringLiteral("height"), QString::number(m_position->height(), 'g', 6));
}

} // namespace qmlbridge
