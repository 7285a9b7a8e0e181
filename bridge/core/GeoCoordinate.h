#pragma once
// A QML geo coordinate: latitude and longitude in degrees, height in metres,
// and whether it holds a position at all (reset() marks it invalid with
// latitude 95 and longitude 185, outside the valid range). One changed()
// signal for every property.
//
// This is the coordinate's core only; the UTM and map-tile values derived
// from it belong to the geo-coordinate type of the tools' bridge.
//
// Threads: the GUI thread only.

#include <QObject>

namespace qmlbridge {

class GeoCoordinate : public QObject {
  Q_OBJECT
  Q_PROPERTY(double latitude READ latitude NOTIFY changed)
  Q_PROPERTY(double longitude READ longitude NOTIFY changed)
  Q_PROPERTY(double height READ height NOTIFY changed)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)
public:
  static constexpr double InvalidLatitude = 95.0;
  static constexpr double InvalidLongitude = 185.0;

  explicit GeoCoordinate(QObject* parent = nullptr);

  double latitude() const { return m_latitude; }
  double longitude() const { return m_longitude; }
  double height() const { return m_height; }
  bool valid() const;

  // Emits changed() once when anything changed.
  Q_INVOKABLE void setLatLonHeight(double latitude, double longitude, double height);
  Q_INVOKABLE void reset();

signals:
  void changed();

private:
  // A fixed default position (the Alps), height 0.
  double m_latitude = 47.0;
  double m_longitude = 11.0;
  double m_height = 0.0;
};

} // namespace qmlbridge
