// The age text and freshness of a member's last position.

#include "bridge/community/MemberAge.h"

#include <gtest/gtest.h>

namespace {

using qmlbridge::memberAge;

const QDateTime kNow(QDate(2026, 3, 12), QTime(15, 30, 0));

TEST(MemberAge, TextsAndFreshnessByAge) {
  struct Case {
    int seconds;
    const char* text;
    double freshness;
  };
  const Case cases[] = {
      {0, "0 Sekunden", 1.0},       {1, "1 Sekunde", 1.0 - 1 / 360.0}, {59, "59 Sekunden", 1.0 - 59 / 360.0},
      {60, "1 Minuten", 1.0 - 60 / 360.0}, {119, "1 Minuten", 1.0 - 119 / 360.0}, {180, "3 Minuten", 0.5},
      {360, "6 Minuten", 0.0},      {3600, "60 Minuten", -9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const qmlbridge::MemberAge age = memberAge(kNow.addSecs(-c.seconds), kNow);
    EXPECT_EQ(QString::fromUtf8(c.text), age.text);
    EXPECT_DOUBLE_EQ(c.freshness, age.freshness);
  }
  // Past six minutes the freshness goes below zero, unclamped.
  EXPECT_LT(memberAge(kNow.addSecs(-361), kNow).freshness, 0.0);
}

TEST(MemberAge, NoPositionOrOneOfAnotherDay) {
  const qmlbridge::MemberAge none = memberAge(QDateTime(), kNow);
  EXPECT_EQ(QStringLiteral("noch keine Meldungen"), none.text);
  EXPECT_EQ(0.0, none.freshness);
  // Yesterday, even a minute before midnight to a minute after.
  const QDateTime lateNow(QDate(2026, 3, 13), QTime(0, 1, 0));
  const qmlbridge::MemberAge yesterday = memberAge(lateNow.addSecs(-120), lateNow);
  EXPECT_EQ(QStringLiteral("heute noch keine"), yesterday.text);
  EXPECT_EQ(0.0, yesterday.freshness);
}

} // namespace
