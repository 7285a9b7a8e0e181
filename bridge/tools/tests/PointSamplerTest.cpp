// The point sampler over a list model of the test's making: all values or
// an even spread over x, rounded and normalised bounds, the queries of the
// graph painters, the model's signals, and models it cannot read or that
// go.

#include "bridge/tools/PointSampler.h"
#include "tests/support/bridge/EventLoop.h"

#include <QAbstractListModel>
#include <QPointF>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using qmlbridge::PointSampler;

namespace {

// A two-column table with a free value per row, read by the sampler through role names. Rows
// change through replace and append, which send the model signals the sampler follows; writing to
// the vector directly would change the data without telling it.
class Rows : public QAbstractListModel {
public:
  struct Row {
    double x, y;
    QVariant data;
  };
  std::vector<Row> rows;

  int rowCount(const QModelIndex& = QModelIndex()) const override { return static_cast<int>(rows.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    const Row& row = rows.at(index.row());
    switch (role) {
    case Qt::UserRole + 1: return row.x;
    case Qt::UserRole + 2: return row.y;
    case Qt::UserRole + 3: return row.data;
    default: return QVariant();
    }
  }
  // The sampler looks its columns up by these names, so they must match the strings the tests pass
  // to setXProperty, setYProperty and setDataProperty.
  QHash<int, QByteArray> roleNames() const override {
    return {{Qt::UserRole + 1, "length"}, {Qt::UserRole + 2, "height"}, {Qt::UserRole + 3, "segment"}};
  }
  void replace(std::vector<Row> next) {
    beginResetModel();
    rows = std::move(next);
    endResetModel();
  }
  // The first and last index of the new rows are both inclusive and are announced before the
  // vector grows: with three rows, the call says 3 to 3.
  void append(const Row& row) {
    beginInsertRows(QModelIndex(), rowCount(), rowCount());
    rows.push_back(row);
    endInsertRows();
  }
};

class Sampler : public ::testing::Test {
protected:
  void SetUp() override {
    sampler.setXProperty("length");
    sampler.setYProperty("height");
    sampler.setModel(QVariant::fromValue<QObject*>(&model));
  }
  // Setters and model signals only queue a resampling, so a test reads points and bounds after
  // this.
  void settle() { bridgetest::processEvents(); }
  QPointF point(int i) const { return sampler.points().at(i).toPointF(); }

  // Declared before the sampler, so it is destroyed after it and the sampler does not outlive its
  // first model.
  Rows model;
  PointSampler sampler;
};

} // namespace

TEST_F(Sampler, KeepsAllValuesOrSpreadsTheWantedNumberEvenlyOverX) {
  // The x steps are uneven but rising (0, 2.5, 5, 6, 8.5, ...), so points spread evenly over x
  // differ from points picked by row index. The last x is 999 * 2 + 0 = 1998.
  std::vector<Rows::Row> rows;
  for (int i = 0; i < 1000; ++i)
    rows.push_back({i * 2.0 + (i % 3) * 0.5, std::sin(i * 0.01) * 100, i / 100});
  model.replace(rows);
  // None of these bounds thins the rows: 0 and 1 cannot span a line, 1000 is exactly the number of
  // rows and 5000 is more.
  for (int bound : {0, 1, 1000, 5000}) {
    sampler.setMaxPoints(bound);
    settle();
    ASSERT_EQ(sampler.points().size(), 1000) << bound;
    EXPECT_EQ(point(7), QPointF(rows[7].x, rows[7].y));
  }
  sampler.setMaxPoints(100);
  settle();
  ASSERT_EQ(sampler.points().size(), 100);
  const double first = rows.front().x, last = rows.back().x;
  for (int i = 0; i < 100; ++i) {
    // A hundred points enclose 99 gaps, so the spacing is 1998 / 99, about 20.18, and both ends of
    // the line are kept.
    const double x = first + i * (last - first) / 99;
    EXPECT_NEAR(point(i).x(), x, 1e-3) << i;
    EXPECT_NEAR(point(i).y(), sampler.evaluate(x), 1e-3) << i;
  }
  EXPECT_NEAR(point(99).x(), last, 1e-3);
}

TEST_F(Sampler, RoundsAndNormalisesTheBounds) {
  model.replace({{123, 10, {}}, {500, 30, {}}, {987, 20, {}}});
  // The x bounds are widened outwards to multiples of 100: 123 goes down to 100 and 987 up to
  // 1000. No y threshold is set, so the y bounds stay at the values' own 10 and 30.
  sampler.setXThreshold(100);
  settle();
  EXPECT_EQ(sampler.xMin(), 100);
  EXPECT_EQ(sampler.xMax(), 1000);
  EXPECT_EQ(sampler.yMin(), 10);
  EXPECT_EQ(sampler.yMax(), 30);

  sampler.setNormalizeX(true);
  sampler.setNormalizeY(true);
  settle();
  // Normalising uses the rounded bounds, not the outermost values: (123 - 100) / (1000 - 100). The
  // first point therefore does not land on 0, nor the last on 1.
  EXPECT_NEAR(point(0).x(), 23.0 / 900, 1e-9);
  EXPECT_NEAR(point(2).x(), 887.0 / 900, 1e-9);
  EXPECT_NEAR(point(1).y(), 1.0, 1e-9);
  // The way back is 100 + 0.5 * 900 = 550, and for y the way in is (15 - 10) / (30 - 10) = 0.25.
  EXPECT_NEAR(sampler.unscaledX(0.5), 550, 1e-9);
  EXPECT_NEAR(sampler.scaledY(15), 0.25, 1e-9);
  sampler.setNormalizeY(false);
  settle();
  EXPECT_EQ(sampler.scaledY(15), 15);
  EXPECT_EQ(sampler.unscaledY(15), 15);

  // Equal bounds: every normalised x is 0.
  model.replace({{5, 1, {}}, {5, 2, {}}});
  // The earlier threshold of 100 would round 5 to two different bounds; without it both are 5, and
  // the range to divide by is zero.
  sampler.setXThreshold(0);
  settle();
  EXPECT_EQ(point(0).x(), 0);
  EXPECT_EQ(point(1).x(), 0);
}

TEST_F(Sampler, AnswersTheQueriesOfTheGraphPainters) {
  // NaN without values.
  EXPECT_TRUE(std::isnan(sampler.evaluate(3)));
  EXPECT_TRUE(std::isnan(sampler.clamp(3)));
  EXPECT_FALSE(sampler.dataAt(3).isValid());
  EXPECT_EQ(sampler.segmentAt(3), 0);

  sampler.setDataProperty("segment");
  model.replace({{0, 0, "a"}, {10, 100, "a"}, {20, 50, "b"}, {30, 50, "c"}});
  settle();
  // Outside the rows the nearest end's height holds, here 0 on the left and 50 on the right.
  // Between rows it is linear: 15 lies halfway from 100 to 50, which gives 75.
  EXPECT_EQ(sampler.evaluate(-5), 0);
  EXPECT_EQ(sampler.evaluate(5), 50);
  EXPECT_EQ(sampler.evaluate(15), 75);
  EXPECT_EQ(sampler.evaluate(99), 50);
  EXPECT_EQ(sampler.clamp(-1), 0);
  EXPECT_EQ(sampler.clamp(31), 30);
  EXPECT_EQ(sampler.segmentAt(0), 0);
  // Halfway between row 1 at 10 and row 2 at 20, so the result is a fractional row index.
  EXPECT_EQ(sampler.segmentAt(15), 1.5);
  EXPECT_EQ(sampler.segmentAt(30), 4); // the number of values, not the last index
  EXPECT_EQ(sampler.dataAt(-1).toString(), "a");
  // Data is not interpolated: between two rows the lower one's value counts, so "a" holds from 10
  // until "b" starts at 20.
  EXPECT_EQ(sampler.dataAt(15).toString(), "a");
  EXPECT_EQ(sampler.dataAt(25).toString(), "b");
  EXPECT_EQ(sampler.dataAt(40).toString(), "c");
  // The range runs to the row where the next value starts, not to the last row carrying "a" at 10.
  EXPECT_EQ(sampler.findData("a").toPointF(), QPointF(0, 20));
  EXPECT_EQ(sampler.findData("b").toPointF(), QPointF(20, 30));
  // Carried only by the last row.
  EXPECT_EQ(sampler.findData("c").toPointF(), QPointF(30, 30));
  EXPECT_FALSE(sampler.findData("z").isValid());
}

TEST_F(Sampler, FollowsTheModelsRowsAndCoalescesChanges) {
  QSignalSpy points(&sampler, &PointSampler::pointsChanged);
  model.replace({{0, 1, {}}, {1, 2, {}}});
  sampler.setMaxPoints(50);
  sampler.setYThreshold(1);
  settle();
  // One resampling: emptied, then filled.
  EXPECT_EQ(points.count(), 2);
  EXPECT_EQ(sampler.points().size(), 2);
  model.append({2, 3, {}});
  settle();
  EXPECT_EQ(sampler.points().size(), 3);

  // A NaN threshold is always a change.
  QSignalSpy thresholds(&sampler, &PointSampler::xThresholdChanged);
  // NaN compares unequal even to itself, so setting it a second time still signals.
  sampler.setXThreshold(std::nan(""));
  sampler.setXThreshold(std::nan(""));
  EXPECT_EQ(thresholds.count(), 2);

  // A model given up is no longer followed.
  Rows other;
  sampler.setModel(QVariant::fromValue<QObject*>(&other));
  settle();
  EXPECT_TRUE(sampler.points().isEmpty());
  // Drops the signals of the switch itself, so that the count below belongs to the old model's
  // insertion alone.
  points.clear();
  model.append({3, 4, {}});
  settle();
  EXPECT_EQ(points.count(), 0);
}

TEST_F(Sampler, UnreadableModelsGiveNoPoints) {
  model.replace({{123, 10, {}}, {987, 20, {}}});
  sampler.setYProperty("Height"); // names are case-sensitive
  settle();
  EXPECT_TRUE(sampler.points().isEmpty());
  // The bounds fall back to 0 as well, although the x values 123 and 987 could be read.
  EXPECT_EQ(sampler.xMin(), 0);
  EXPECT_EQ(sampler.xMax(), 0);
  sampler.setYProperty("height");
  model.replace({{1, 1, {}}});
  settle();
  EXPECT_TRUE(sampler.points().isEmpty()); // one value is no line
  sampler.setModel(QVariant(42));
  settle();
  EXPECT_TRUE(sampler.points().isEmpty());
}

TEST_F(Sampler, AModelThatGoesOrLosesItsQmlContextIsNotRead) {
  // A model deleted while a resampling is on its way reads as none.
  auto* rows = new Rows;
  rows->replace({{0, 1, {}}, {1, 2, {}}});
  sampler.setModel(QVariant::fromValue<QObject*>(rows));
  settle();
  ASSERT_EQ(sampler.points().size(), 2);
  rows->append({2, 3, {}});
  // The append has queued a resampling that has not run yet; the model must go before settle for
  // this case to be reached.
  delete rows;
  settle();
  EXPECT_TRUE(sampler.points().isEmpty());

  // A page's own list model, whose page has gone with its context while a
  // resampling was on its way, is not read either (reading it would crash).
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import QtQml.Models 2.15\nListModel { ListElement { length: 0; height: 1 }"
                    " ListElement { length: 1; height: 2 } }",
                    QUrl());
  auto* context = new QQmlContext(&engine);
  QObject* list = component.create(context);
  ASSERT_NE(list, nullptr) << component.errorString().toStdString();
  sampler.setModel(QVariant::fromValue<QObject*>(list));
  settle();
  ASSERT_EQ(sampler.points().size(), 2);
  // Any change of the bound queues a resampling; without one the deleted context would never be
  // met.
  sampler.setMaxPoints(sampler.maxPoints() + 1);
  // Only the context goes here. The list object itself stays alive, since create() leaves it to
  // the caller, and is deleted at the end.
  delete context;
  settle();
  EXPECT_TRUE(sampler.points().isEmpty());
  delete list;
}
