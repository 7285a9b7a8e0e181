/*
 * Turns a coordinate and the display settings into one text. Each setter that accepts a new value
 * emits its own signal and then calls update(), as does the coordinate's changed(). update()
 * rebuilds the whole text, using degreeText() for the three degree formats, and emits
 * stringChanged() only when the result differs.
 */
#include "bridge/core/GeoCoordinateString.h"

#include "bridge/core/GeoCoordinate.h"
#include "bridge/core/QmlBridge.h"

#include <cmath>

namespace qmlbridge {

GeoCoordinateString::GeoCoordinateString(QObject* parent) : QObject(parent) {}

GeoCoordinate* GeoCoordinateString::position() const { return m_position.data(); }

void GeoCoordinateString::setFormat(Format format) {
  if (format == m_format)
    return;
  m_format = format;
  // Emitted before update(), so a direct listener still reads the old string here; stringChanged()
  // announces the new one.
  emit formatChanged();
  update();
}

void GeoCoordinateString::setPosition(GeoCoordinate* position) {
  if (position == m_position.data())
    return;
  // Without this the former coordinate would go on triggering update(). The QPointer is null once
  // that coordinate is destroyed, leaving nothing to disconnect.
  if (m_position)
    disconnect(m_position.data(), nullptr, this, nullptr);
  m_position = position;
  if (position)
    connect(position, &GeoCoordinate::changed, this, &GeoCoordinateString::update);
  emit positionChanged();
  update();
}

void GeoCoordinateString::setPositionDigits(int digits) {
  if (digits == m_positionDigits || !digitsInRange(digits))
    return;
  m_positionDigits = digits;
  emit positionDigitsChanged();
  update();
}

void GeoCoordinateString::setHeightDigits(int digits) {
  if (digits == m_heightDigits || !digitsInRange(digits))
    return;
  m_heightDigits = digits;
  emit heightDigitsChanged();
  update();
}

void GeoCoordinateString::setShowHeight(bool show) {
  if (show == m_showHeight)
    return;
  m_showHeight = show;
  emit showHeightChanged();
  update();
}

QString GeoCoordinateString::degreeText(double value) const {
  double whole = 0.0;
  const double fraction = std::modf(value, &whole);
  switch (m_format) {
  case LatLon_D:
    return QString::fromLatin1("%L1\xB0").arg(value, 0, 'f', m_positionDigits);
  case LatLon_DM:
    return QString::fromLatin1("%L1\xB0 %L2'").arg(whole, 0, 'f', 0).arg(fraction * 60.0, 0, 'f', m_positionDigits);
  case LatLon_DMS: {
    double minutes = 0.0;
    const double seconds = std::modf(fraction * 60.0, &minutes) * 60.0;
    return QString::fromLatin1("%L1\xB0 %L2' %L3\"")
        .arg(whole, 0, 'f', 0)
        .arg(minutes, 0, 'f', 0)
        .arg(seconds, 0, 'f', m_positionDigits);
  }
  default:
    return QString();
  }
}

void GeoCoordinateString::update() {
  QString text;
  GeoCoordinate* position = m_position.data();
  // Without a position the text stays empty; an invalid one gets the word alone, with no height or
  // tile.
  if (position && !position->valid()) {
    text = tr("unbekannt");
  } else if (position) {
    const double lat = position->lat();
    const double lon = position->lon();
    // The letters carry the sign, so degreeText() gets absolute values. Zero counts as N and O.
    const QString northSouth = lat >= 0.0 ? tr("N") : tr("S");
    const QString eastWest = lon >= 0.0 ? tr("O") : tr("W");
    if (m_format == LatLon_D || m_format == LatLon_DM || m_format == LatLon_DMS) {
      // The markers put each letter behind its angle: 50.733992 and 7.099814 give 50.7340° N
      // 7.0998° O with four digits and a decimal point locale.
      text = tr("%1 %3 %2 %4").arg(degreeText(std::abs(lat)), degreeText(std::abs(lon)), northSouth, eastWest);
    } else if (m_format == UTM) {
      // Each arg() fills the lowest marker left, so the hemisphere, %4, comes last in the chain
      // though it stands right behind the zone, as in 32N.
      text = QStringLiteral("UTM %L1%4: %L2m %L3m")
                 .arg(position->utmZone())
                 .arg(position->utmX(), 0, 'f', m_positionDigits)
                 .arg(position->utmY(), 0, 'f', m_positionDigits)
                 .arg(position->utmSouth() ? tr("S") : tr("N"));
    }
    if (m_showHeight)
      text += tr(", height: %L1m").arg(position->height(), 0, 'f', m_heightDigits);
    if (QmlBridge::isDevUtils())
      text += QStringLiteral(" | Tile %1 %2").arg(position->tileX()).arg(position->tileY());
  }
  // A move too small for the digits shown leaves the text equal and notifies nobody.
  if (text != m_string) {
    m_string = text;
    emit stringChanged();
  }
}

} // namespace qmlbridge
