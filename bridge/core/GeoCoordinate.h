#pragma once
// The bridge's one geographic position: latitude and longitude in degrees on
// WGS84 and a height in metres, with the UTM values of the position's own
// zone and the index of its 4 km tile kept in step on every change. The
// derived values are always recomputed from latitude and longitude, never
// taken from a caller, so a position given in UTM afterwards carries the
// zone it lies in. (95, 185) marks a coordinate without position.
//
// changed() is the one notification; it follows a real change only (a NaN
// always counts as one).
//
// Threads: the GUI thread only.

#include "engine/foundation/math/Vector.h"

#include <QObject>
#include <QVariant>

#include <vector>

namespace qmlbridge {

class GeoCoordinate : public QObject {
  Q_OBJECT
  Q_PROPERTY(double lat READ lat NOTIFY changed)
  Q_PROPERTY(double lon READ lon NOTIFY changed)
  Q_PROPERTY(double utmX READ utmX NOTIFY changed)
  Q_PROPERTY(double utmY READ utmY NOTIFY changed)
  Q_PROPERTY(int utmZone READ utmZone NOTIFY changed)
  Q_PROPERTY(bool utmSouth READ utmSouth NOTIFY changed)
  Q_PROPERTY(double gkX READ gkX NOTIFY changed)
  Q_PROPERTY(double gkY READ gkY NOTIFY changed)
  Q_PROPERTY(int tileX READ tileX NOTIFY changed)
  Q_PROPERTY(int tileY READ tileY NOTIFY changed)
  Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)
public:
  static constexpr double InvalidLatitude = 95.0;
  static constexpr double InvalidLongitude = 185.0;
  static constexpr double DefaultLatitude = 50.733992;
  static constexpr double DefaultLongitude = 7.099814;

  explicit GeoCoordinate(QObject* parent = nullptr);

  double lat() const { return m_lat; }
  double lon() const { return m_lon; }
  double height() const { return m_height; }
  double utmX() const { return m_utmX; }
  double utmY() const { return m_utmY; }
  int utmZone() const { return m_utmZone; }
  bool utmSouth() const { return m_utmSouth; }
  // Gauss-Krueger right and up values of the position in the 3-degree zone
  // of its longitude; worked out when first read after a change (NaN when
  // the position has none).
  double gkX() const;
  double gkY() const;
  int tileX() const { return m_tileX; }
  int tileY() const { return m_tileY; }
  // -90 <= lat <= 90 and -180 <= lon <= 180; NaN is invalid.
  bool valid() const;

  void setHeight(double height);

  // Datum-centred Cartesian metres of the default datum, through floats.
  Vector3<float> toCartesian() const;
  void setCartesian(const Vector3<float>& point);

  // The coordinates a QML value holds: the value itself, the elements of it
  // read as a list, then those of it read as a QML list property.
  static std::vector<GeoCoordinate*> unpackVariant(const QVariant& value);

public slots:
  void refresh();
  void reset();
  void set(qmlbridge::GeoCoordinate* other);
  void setLatLon(double lat, double lon);
  void setLatLonHeight(double lat, double lon, double height);
  void setUtm(double utmX, double utmY, int zone, bool south);
  void setUtmHeight(double utmX, double utmY, double height, int zone, bool south);
  void setGk(double gkX, double gkY);
  // Along the straight UTM line of the two points' shared zone; t is not
  // clamped. Nothing unless both are valid and share zone and hemisphere.
  void setByLerp(qmlbridge::GeoCoordinate* coord0, qmlbridge::GeoCoordinate* coord1, double t);
  // Straight distance in the shared UTM plane combined with the height
  // difference; 0 for null, invalid or different zones.
  double metricDistanceTo(qmlbridge::GeoCoordinate* other) const;

signals:
  void changed();

private:
  // Stores a position that differs and recomputes what derives from it;
  // true when it stored.
  bool storePosition(double lat, double lon);
  bool storeHeight(double height);

  double m_lat = DefaultLatitude;
  double m_lon = DefaultLongitude;
  double m_height = 0.0;
  double m_utmX = 0.0;
  double m_utmY = 0.0;
  int m_utmZone = 0;
  bool m_utmSouth = false;
  int m_tileX = 0;
  int m_tileY = 0;
  mutable bool m_gkCurrent = false;
  mutable double m_gkX = 0.0;
  mutable double m_gkY = 0.0;
};

} // namespace qmlbridge
