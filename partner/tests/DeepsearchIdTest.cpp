/*
 * Covers the three-part identifier of region, area and object: its text form, parsing, comparison
 * and change signal. BasicDeepsearchId is the plain value, and DeepsearchId wraps the same parts
 * in an object that signals when they change. Both slashes are written even when parts are empty,
 * which lets a text be parsed back into the same identifier.
 */
#include "partner/DeepsearchId.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using pistora::BasicDeepsearchId;
using pistora::DeepsearchId;

TEST(DeepsearchIdTest, CompleteFormsAndParsing) {
  EXPECT_EQ(BasicDeepsearchId().complete(), "//");
  EXPECT_EQ(BasicDeepsearchId("r", "", "").complete(), "r//");
  EXPECT_EQ(BasicDeepsearchId("r", "a", "o").complete(), "r/a/o");

  struct Case {
    const char* text;
    const char* region;
    const char* area;
    const char* object;
  };
  // Missing parts stay empty and anything after the third is dropped, so "r/a/o/x" gives the
  // object "o". Letter case is kept.
  const Case cases[] = {
      {"", "", "", ""},       {"r", "r", "", ""},           {"r/a", "r", "a", ""},
      {"r/a/o", "r", "a", "o"}, {"r/a/o/x", "r", "a", "o"}, {"//o", "", "", "o"},
      {"R/a/", "R", "a", ""},
  };
  for (const Case& c : cases) {
    const BasicDeepsearchId id = BasicDeepsearchId::fromString(c.text);
    EXPECT_EQ(id.region(), c.region) << c.text;
    EXPECT_EQ(id.area(), c.area) << c.text;
    EXPECT_EQ(id.object(), c.object) << c.text;
  }
  EXPECT_TRUE(BasicDeepsearchId::fromString("").isEmpty());

  // Gaps must survive the round trip: "r//o" has to come back with an empty area, not with "o"
  // moved into it.
  for (const BasicDeepsearchId& id : {BasicDeepsearchId("r", "a", "o"), BasicDeepsearchId("", "a", ""),
                                      BasicDeepsearchId("r", "", "o"), BasicDeepsearchId()})
    EXPECT_EQ(BasicDeepsearchId::fromString(id.complete()), id) << id.complete().toStdString();

  // The variables start filled to show that parts missing from the text are cleared and do not
  // keep their old values.
  QString region = "x", area = "y", object = "z";
  BasicDeepsearchId::splitted("only", region, area, object);
  EXPECT_EQ(region, "only");
  EXPECT_TRUE(area.isEmpty());
  EXPECT_TRUE(object.isEmpty());
}

TEST(DeepsearchIdTest, ComparisonsAreExactPerField) {
  const BasicDeepsearchId a("r1", "a", "o");
  // An area belongs to its region, so equal area names in two regions are not the same area.
  EXPECT_FALSE(a.sameAreaAs(BasicDeepsearchId("r2", "a", "o")));
  EXPECT_FALSE(a.sameRegionAs(BasicDeepsearchId("R1", "a", "o")));
  EXPECT_TRUE(a.sameAreaAs(BasicDeepsearchId("r1", "a", "other")));
  EXPECT_FALSE(a == BasicDeepsearchId("r1", "a", "O"));
  // This constructor takes only the region from the given identifier and replaces area and object.
  EXPECT_TRUE(a == BasicDeepsearchId(a, "a", "o"));
  EXPECT_EQ(BasicDeepsearchId(a, "b", "p"), BasicDeepsearchId("r1", "b", "p"));
}

TEST(DeepsearchIdTest, SetEmitsOnceWhenSomethingChanged) {
  DeepsearchId id;
  QSignalSpy spy(&id, &DeepsearchId::changed);
  id.set(QString("r"), QString("a"), QString("o"));
  EXPECT_EQ(spy.count(), 1);
  id.set(QString("r"), QString("a"), QString("o"));
  EXPECT_EQ(spy.count(), 1);
  // Region and object change: one signal.
  id.set(BasicDeepsearchId("r2", "a", "o2"));
  EXPECT_EQ(spy.count(), 2);
  EXPECT_EQ(id.complete(), "r2/a/o2");

  // Parts not passed are copied from the other identifier: with one text only the object is
  // replaced, with two the area and the object.
  DeepsearchId other(BasicDeepsearchId("x", "y", "z"));
  id.set(&other, QString("k"));
  EXPECT_EQ(id.complete(), "x/y/k");
  id.set(&other, QString("b"), QString("c"));
  EXPECT_EQ(id.complete(), "x/b/c");
  id.set(&other);
  EXPECT_EQ(id.complete(), "x/y/z");
  // Two signals from before plus one for each of the three changes.
  EXPECT_EQ(spy.count(), 5);
  // A null source changes nothing and emits nothing. The cast is needed to pick the overload.
  id.set(static_cast<DeepsearchId*>(nullptr));
  id.set(static_cast<DeepsearchId*>(nullptr), QString("q"));
  EXPECT_EQ(id.complete(), "x/y/z");
  EXPECT_EQ(spy.count(), 5);
}
