#pragma once
// One coordinate as a part "geoCoordinate" of a saved session: latitude,
// longitude and height as text elements with 6 significant digits. A number
// that is missing or unreadable in a stored part keeps the coordinate's
// current value.
//
// Threads: the GUI thread only.

#include "bridge/core/Session.h"

namespace qmlbridge {

class GeoCoordinate;

class GeoCoordinateSessionData : public SessionData {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position CONSTANT)
public:
  explicit GeoCoordinateSessionData(QObject* parent = nullptr);

  GeoCoordinate* position() const { return m_position; }

protected slots:
  void onReset() override;
  void onLoad(QXmlStreamReader& reader) override;
  void onSave(QXmlStreamWriter& writer) override;

private:
  GeoCoordinate* m_position;
};

} // namespace qmlbridge
