#pragma once
// The text form of a geo coordinate. For now only its formats: the user's
// settings store the position read-out's format by these names.
//
// Threads: the GUI thread only.

#include <QObject>

namespace qmlbridge {

class GeoCoordinateString : public QObject {
  Q_OBJECT
public:
  // Degrees; degrees and minutes; degrees, minutes and seconds; UTM.
  enum Format { LatLon_D = 0, LatLon_DM = 1, LatLon_DMS = 2, UTM = 3 };
  Q_ENUM(Format)

  explicit GeoCoordinateString(QObject* parent = nullptr);
};

} // namespace qmlbridge
