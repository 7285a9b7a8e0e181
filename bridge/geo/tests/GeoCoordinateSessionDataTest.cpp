// The session part "geoCoordinate": what it writes, what it reads back, and
// how it treats unreadable or missing numbers.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/geo/GeoCoordinateSessionData.h"

#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

using qmlbridge::GeoCoordinate;
using qmlbridge::GeoCoordinateSessionData;

namespace {

// Holds only what the part itself writes, as no document start is added here.
QString save(GeoCoordinateSessionData& part) {
  QString text;
  QXmlStreamWriter writer(&text);
  part.save(writer);
  return text;
}

// The part expects the reader to stand on its own element, so the reader is moved there first.
// Malformed XML counts as a failure even if the part accepted the element.
bool load(GeoCoordinateSessionData& part, const QString& text) {
  QXmlStreamReader reader(text);
  reader.readNextStartElement();
  const bool taken = part.load(reader);
  return taken && !reader.hasError();
}

} // namespace

TEST(GeoCoordinateSessionData, StartsInvalidUnderItsPartName) {
  GeoCoordinateSessionData part;
  EXPECT_EQ(part.internalName(), QStringLiteral("geoCoordinate"));
  ASSERT_NE(part.position(), nullptr);
  EXPECT_FALSE(part.position()->valid());
  // The part is the coordinate's parent, so the coordinate lives and dies with it and a caller
  // must not delete it.
  EXPECT_EQ(part.position()->parent(), &part);
}

TEST(GeoCoordinateSessionData, SavesSixSignificantDigitsAndLoadsThemBack) {
  GeoCoordinateSessionData part;
  part.position()->setLatLonHeight(50.733992, 7.099814, 1234.5678);
  const QString text = save(part);
  // Six digits in all, not after the point: 50.733992 becomes 50.734 and 1234.5678 becomes
  // 1234.57. For this latitude that is a step of 0.0001 degrees, about 11 m, so saving loses
  // detail.
  EXPECT_TRUE(text.contains("<lat>50.734</lat><lon>7.09981</lon><height>1234.57</height>")) << text.toStdString();

  GeoCoordinateSessionData other;
  QSignalSpy changed(other.position(), &GeoCoordinate::changed);
  ASSERT_TRUE(load(other, text));
  EXPECT_EQ(changed.count(), 1) << "set once, after every child was read";
  EXPECT_EQ(other.position()->lat(), 50.734);
  EXPECT_EQ(other.position()->lon(), 7.09981);
  EXPECT_EQ(other.position()->height(), 1234.57);
}

TEST(GeoCoordinateSessionData, SkipsUnreadableAndUnknownElements) {
  GeoCoordinateSessionData part;
  part.position()->setLatLonHeight(1.0, 2.0, 3.0);
  // The inner lat of 9 must not be taken for the part's own, so an unknown element is skipped
  // together with its children.
  ASSERT_TRUE(load(part, "<data internalName=\"geoCoordinate\"><lat>abc</lat><extra><lat>9</lat></extra>"
                         "<lon>11.5</lon><height>800</height></data>"));
  EXPECT_EQ(part.position()->lat(), 1.0) << "an unreadable number keeps the value";
  EXPECT_EQ(part.position()->lon(), 11.5);
  EXPECT_EQ(part.position()->height(), 800.0);

  part.reset();
  EXPECT_FALSE(part.position()->valid());
  // Loading changes only the values it finds, so the longitude alone does not make a reset
  // coordinate valid.
  ASSERT_TRUE(load(part, "<data internalName=\"geoCoordinate\"><lon>11.5</lon></data>"));
  EXPECT_FALSE(part.position()->valid()) << "a missing latitude keeps the reset one";
}
