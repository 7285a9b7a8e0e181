#pragma once
// The position text of the status bar for one coordinate: decimal degrees,
// degrees and minutes, degrees, minutes and seconds, or UTM, optionally with
// the height. Numbers follow the default locale. The text is rebuilt on
// every change of the coordinate or of a setting.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QPointer>
#include <QString>

namespace qmlbridge {

class GeoCoordinate;

class GeoCoordinateString : public QObject {
  Q_OBJECT
  Q_PROPERTY(Format format READ format WRITE setFormat NOTIFY formatChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position WRITE setPosition NOTIFY positionChanged)
  Q_PROPERTY(int positionDigits READ positionDigits WRITE setPositionDigits NOTIFY positionDigitsChanged)
  Q_PROPERTY(int heightDigits READ heightDigits WRITE setHeightDigits NOTIFY heightDigitsChanged)
  Q_PROPERTY(bool showHeight READ showHeight WRITE setShowHeight NOTIFY showHeightChanged)
  Q_PROPERTY(QString string READ string NOTIFY stringChanged)
public:
  // Degrees; degrees and minutes; degrees, minutes and seconds; UTM.
  // Any int can come from QML: a fixed underlying type keeps an unnamed
  // value a value (without it, one past the named range is undefined).
  enum Format : int { LatLon_D = 0, LatLon_DM = 1, LatLon_DMS = 2, UTM = 3 };
  Q_ENUM(Format)

  // Decimals a double can show; a number of them outside this range is
  // ignored (a huge one makes a text as long, a negative one Qt's default).
  static constexpr int kMaxDigits = 15;
  static bool digitsInRange(int digits) { return digits >= 0 && digits <= kMaxDigits; }

  explicit GeoCoordinateString(QObject* parent = nullptr);

  Format format() const { return m_format; }
  void setFormat(Format format);
  GeoCoordinate* position() const;
  void setPosition(GeoCoordinate* position);
  int positionDigits() const { return m_positionDigits; }
  void setPositionDigits(int digits);
  int heightDigits() const { return m_heightDigits; }
  void setHeightDigits(int digits);
  bool showHeight() const { return m_showHeight; }
  void setShowHeight(bool show);
  QString string() const { return m_string; }

public slots:
  void update();

signals:
  void formatChanged();
  void positionChanged();
  void positionDigitsChanged();
  void heightDigitsChanged();
  void showHeightChanged();
  void stringChanged();

private:
  // The text of a non-negative angle in the current format.
  QString degreeText(double value) const;

  Format m_format = LatLon_D;
  QPointer<GeoCoordinate> m_position;
  int m_positionDigits = 4;
  int m_heightDigits = 2;
  bool m_showHeight = true;
  QString m_string;
};

} // namespace qmlbridge
