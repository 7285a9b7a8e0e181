// The texts the partner pages make of figures from the services (the
// interface's Figures.js, loaded from the resources as the pages import it):
// a finite figure within its bounds as the pages show it, anything else
// (NaN, infinities, a number of hundreds of digits, a negative count, no
// value at all, a text that is no number) as "?".

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string call; // a JavaScript expression on Figures
  QString text;     // what it must give
};

class FiguresTest : public ::testing::Test {
protected:
  // The texts the calls give, in order, from one page that imports the
  // file the way the interface's pages do.
  QStringList texts(const std::vector<Case>& cases) {
    std::string calls;
    for (const Case& c : cases) calls += "    String(" + c.call + "),\n";
    const std::string page = "import QtQml 2.15\n"
                             "import \"Figures.js\" as Figures\n"
                             "QtObject {\n"
                             "  property var texts: [\n" +
                             calls + "  ]\n}\n";
    QQmlComponent component(&m_engine);
    component.setData(QByteArray::fromStdString(page), QUrl("qrc:/qml/default/FiguresTest.qml"));
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
      ADD_FAILURE() << component.errorString().toStdString();
      return {};
    }
    return object->property("texts").toStringList();
  }

  void expectTexts(const std::vector<Case>& cases) {
    const QStringList made = texts(cases);
    ASSERT_EQ(made.size(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(made[static_cast<int>(i)].toStdString(), cases[i].text.toStdString()) << cases[i].call;
  }

  int m_argc = 1;
  char m_name[8] = "test";
  char* m_argv[2] = {m_name, nullptr};
  QCoreApplication m_app{m_argc, m_argv};
  QQmlEngine m_engine;
};

// Values that are no figure of any kind, each put to every form below.
const std::vector<std::string>& noFigures() {
  static const std::vector<std::string> s_values = {
      "NaN", "Infinity", "-Infinity", "1e300", "-1e300", "Number.MAX_VALUE",
      // A distance of three hundred digits, and one too long for a double.
      "'1" + std::string(299, '0') + "'", "'" + std::string(400, '9') + "'",
      "undefined", "null", "''", "' '", "'\\n'", "'nan'", "'inf'", "'Infinity'", "'-Infinity'", "'1e400'",
      "'12 km'", "'12,5'", "'0x1A'", "true", "false", "[]", "[5]", "({})", "new Date(2020, 1, 1)"};
  return s_values;
}

TEST_F(FiguresTest, CountsAreWholeNumbersFromNoneToAMillion) {
  std::vector<Case> cases = {
      {"Figures.count(0)", "0"},          {"Figures.count(12)", "12"},
      {"Figures.count('7')", "7"},        {"Figures.count(' 42 ')", "42"},
      {"Figures.count('0012')", "12"},    {"Figures.count(1000000)", "1000000"},
      {"Figures.count(-0)", "0"},         {"Figures.count(1000001)", "?"},
      {"Figures.count(-1)", "?"},         {"Figures.count('-3')", "?"},
      {"Figures.count(2.5)", "?"},        {"Figures.count('2.5')", "?"},
  };
  for (const std::string& value : noFigures()) cases.push_back({"Figures.count(" + value + ")", "?"});
  expectTexts(cases);
}

TEST_F(FiguresTest, WholeFiguresAreRoundedWithinTheirBounds) {
  std::vector<Case> cases = {
      // Heights up and down, durations: from 0.
      {"Figures.whole(1234.4, 0, Figures.maxClimb)", "1234"},
      {"Figures.whole(1234.5, 0, Figures.maxClimb)", "1235"},
      {"Figures.whole('812', 0, Figures.maxClimb)", "812"},
      {"Figures.whole('812.7', 0, Figures.maxClimb)", "813"},
      {"Figures.whole(0, 0, Figures.maxMinutes)", "0"},
      {"Figures.whole(Figures.maxMinutes, 0, Figures.maxMinutes)", "1000000"},
      {"Figures.whole(Figures.maxMinutes + 1, 0, Figures.maxMinutes)", "?"},
      {"Figures.whole(-1, 0, Figures.maxClimb)", "?"},
      {"Figures.whole(-0.1, 0, Figures.maxClimb)", "?"},
      // Heights above sea level, below it too.
      {"Figures.whole(-12.6, Figures.minHeight, Figures.maxHeight)", "-13"},
      {"Figures.whole(-0.4, Figures.minHeight, Figures.maxHeight)", "0"},
      {"Figures.whole('-400', Figures.minHeight, Figures.maxHeight)", "-400"},
      {"Figures.whole(8848, Figures.minHeight, Figures.maxHeight)", "8848"},
      {"Figures.whole(-501, Figures.minHeight, Figures.maxHeight)", "?"},
      {"Figures.whole(9001, Figures.minHeight, Figures.maxHeight)", "?"},
  };
  for (const std::string& value : noFigures()) {
    cases.push_back({"Figures.whole(" + value + ", 0, Figures.maxClimb)", "?"});
    cases.push_back({"Figures.whole(" + value + ", Figures.minHeight, Figures.maxHeight)", "?"});
  }
  expectTexts(cases);
}

TEST_F(FiguresTest, DecimalFiguresHaveOneDecimalInTheLocalesForm) {
  std::vector<Case> cases = {
      {"Figures.decimal(12.34, 0, Figures.maxSpeed, Qt.locale('C'))", "12.3"},
      {"Figures.decimal(12.36, 0, Figures.maxSpeed, Qt.locale('C'))", "12.4"},
      {"Figures.decimal('87.25', 0, Figures.maxSpeed, Qt.locale('C'))", "87.3"},
      {"Figures.decimal(0, 0, Figures.maxSpeed, Qt.locale('C'))", "0.0"},
      {"Figures.decimal(-0, 0, Figures.maxSpeed, Qt.locale('C'))", "0.0"},
      {"Figures.decimal(1000, 0, Figures.maxSpeed, Qt.locale('C'))", "1000.0"},
      {"Figures.decimal(12.34, 0, Figures.maxSpeed, Qt.locale('de_DE'))", "12,3"},
      {"Figures.decimal(999.96, 0, Figures.maxSpeed, Qt.locale('de_DE'))", "1.000,0"},
      {"Figures.decimal(1000.1, 0, Figures.maxSpeed, Qt.locale('C'))", "?"},
      {"Figures.decimal(-0.1, 0, Figures.maxSpeed, Qt.locale('C'))", "?"},
      // Kilometres of a distance in metres.
      {"Figures.decimal(Figures.number(15320) / 1000, 0, Figures.maxDistance / 1000, Qt.locale('C'))", "15.3"},
      {"Figures.decimal(Figures.number('15320') / 1000, 0, Figures.maxDistance / 1000, Qt.locale('C'))", "15.3"},
  };
  for (const std::string& value : noFigures()) {
    cases.push_back({"Figures.decimal(" + value + ", 0, Figures.maxSpeed, Qt.locale('C'))", "?"});
    cases.push_back({"Figures.decimal(Figures.number(" + value + ") / 1000, 0, Figures.maxDistance / 1000, "
                     "Qt.locale('C'))",
                     "?"});
  }
  expectTexts(cases);
}

TEST_F(FiguresTest, KnownTellsFiguresWithinBoundsFromEverythingElse) {
  std::vector<Case> cases = {
      {"Figures.known(0, 0, Figures.maxDistance)", "true"},
      {"Figures.known(Figures.maxDistance, 0, Figures.maxDistance)", "true"},
      {"Figures.known('2500.5', 0, Figures.maxDistance)", "true"},
      {"Figures.known(-600, -Figures.maxMinutes, Figures.maxMinutes)", "true"},
      {"Figures.known(Figures.maxDistance + 1, 0, Figures.maxDistance)", "false"},
      {"Figures.known(-1, 0, Figures.maxDistance)", "false"},
  };
  for (const std::string& value : noFigures())
    cases.push_back({"Figures.known(" + value + ", -Figures.maxDistance, Figures.maxDistance)", "false"});
  expectTexts(cases);
}

} // namespace
