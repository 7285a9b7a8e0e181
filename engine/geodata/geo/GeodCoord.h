#pragma once
// Geodetic coordinates: latitude first, then longitude, in degrees.
// (91, 181) lies outside every valid range and marks an unset or failed
// result; conversions that can fail start from it.

template <typename T> struct GeodCoordT {
  T lat = T(91);
  T lon = T(181);

  constexpr GeodCoordT() = default;
  constexpr GeodCoordT(T lat_, T lon_) : lat(lat_), lon(lon_) {}
  template <typename U> constexpr explicit GeodCoordT(const GeodCoordT<U>& o)
      : lat(static_cast<T>(o.lat)), lon(static_cast<T>(o.lon)) {}

  // The marker value itself, for code that wants to say so.
  static constexpr GeodCoordT invalid() { return GeodCoordT(T(91), T(181)); }
  // True for a coordinate on the globe: finite, |lat| <= 90, |lon| <= 180.
  constexpr bool isValid() const {
    return lat >= T(-90) && lat <= T(90) && lon >= T(-180) && lon <= T(180);
  }

  bool operator==(const GeodCoordT& o) const { return lat == o.lat && lon == o.lon; }
  bool operator!=(const GeodCoordT& o) const { return !(*this == o); }
};

template <typename T> struct GeodCoordHT : GeodCoordT<T> {
  T height = T(0);

  constexpr GeodCoordHT() = default;
  constexpr GeodCoordHT(T lat_, T lon_, T height_)
      : GeodCoordT<T>(lat_, lon_), height(height_) {}
  constexpr GeodCoordHT(const GeodCoordT<T>& g, T height_)
      : GeodCoordT<T>(g), height(height_) {}

  bool operator==(const GeodCoordHT& o) const {
    return GeodCoordT<T>::operator==(o) && height == o.height;
  }
  bool operator!=(const GeodCoordHT& o) const { return !(*this == o); }
};

using GeodCoordf = GeodCoordT<float>;
using GeodCoordd = GeodCoordT<double>;
