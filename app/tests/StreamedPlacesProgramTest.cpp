// A person's own dataset streamed: a region the dataset builder made and a
// places file the shape builder made, both served by the loopback data
// server (the terrain's channels and the places' collection, no local copy
// of either). The program runs on an X server of the test's own with a
// window manager; a real click on a place's pin opens the card of that
// place, which the grab of the screen shows. An interface script waits for
// the program's side of each step and logs what the card names.

#include "PersonFixture.h"

#include "engine/renderer/tests/SampleCollectionServer.h"
#include "engine/streaming/CellRequest.h"
#include "engine/streaming/tests/support/DataServer.h"
#include "tests/support/Wait.h"
#include "tests/support/XSession.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>

#include <boost/filesystem/operations.hpp>

#include <gdal.h>
#include <gdal_utils.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using programrun::kWaitFactor;
using programrun::kWaitRefined;
using programrun::Process;
using programrun::Step;
using testsupport::readFile;
using testsupport::XSession;

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++found;
  return found;
}

// The card of what was picked, at the window's top right, from the window's
// inner top-left corner on a 1280 x 1024 screen.
const QRect kCard(980, 14, 280, 90);
// The card's first line, where the place's name stands, left of its cross.
const QRect kCardTitle(860, 22, 280, 36);
// The 3D view beside the tool buttons and below the card, where the pins
// stand.
const QRect kPinArea(170, 120, 1090, 840);

// How many pixels of the area are dark, as the ink of text is.
long inkIn(const QImage& picture, const QRect& area) {
  const QRect inside = area.intersected(picture.rect());
  long ink = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      ink += qGray(picture.pixel(x, y)) < 110 ? 1 : 0;
  return ink;
}

// The red head of the shape builder's place pin.
bool pinColour(QRgb c) { return qRed(c) > 170 && qGreen(c) < 90 && qBlue(c) < 80; }

// The middle of the largest patch of pin red inside `area` (screen
// coordinates); false when there is none of a pin's size.
bool pinHead(const QImage& picture, const QRect& area, QPoint& head) {
  const QRect inside = area.intersected(picture.rect());
  std::vector<int> patch(std::size_t(inside.width()) * std::size_t(inside.height()), 0);
  const auto at = [&](int x, int y) -> int& {
    return patch[std::size_t(y - inside.top()) * std::size_t(inside.width()) + std::size_t(x - inside.left())];
  };
  int best = 0, label = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (at(x, y) || !pinColour(picture.pixel(x, y)))
        continue;
      // Flood the patch, summing where its pixels are.
      ++label;
      long count = 0, sumX = 0, sumY = 0;
      std::vector<QPoint> open = {QPoint(x, y)};
      at(x, y) = label;
      while (!open.empty()) {
        const QPoint p = open.back();
        open.pop_back();
        ++count, sumX += p.x(), sumY += p.y();
        for (const QPoint& next : {QPoint(p.x() + 1, p.y()), QPoint(p.x() - 1, p.y()), QPoint(p.x(), p.y() + 1),
                                   QPoint(p.x(), p.y() - 1)})
          if (inside.contains(next) && !at(next.x(), next.y()) && pinColour(picture.pixel(next))) {
            at(next.x(), next.y()) = label;
            open.push_back(next);
          }
      }
      if (count > best) {
        best = int(count);
        head = QPoint(int(sumX / count), int(sumY / count));
      }
    }
  return best >= 12;
}

class StreamedPlacesProgramTest : public programrun::PersonFixture {
protected:
  StreamedPlacesProgramTest() : PersonFixture(Needs::display, Language::programDefault) {}

  void SetUp() override {
    PersonFixture::SetUp();
    if (!ready())
      return;
    // One frame at a time on the GUI thread, and the interface in English.
    m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
    m_env.setVariable("LC_ALL", std::string("C.UTF-8"));
  }
  // The program goes before the data server it streams from.
  void TearDown() override {
    m_korvane.reset();
    m_server.stop();
    PersonFixture::TearDown();
  }

  // gdal_translate's work, in this process.
  static ::testing::AssertionResult translate(const fs::path& from, const fs::path& to,
                                              const std::vector<std::string>& arguments) {
    GDALAllRegister();
    GDALDatasetH source = GDALOpen(from.string().c_str(), GA_ReadOnly);
    if (!source)
      return ::testing::AssertionFailure() << "cannot open " << from;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.data(), nullptr);
    int failed = 0;
    GDALDatasetH target = GDALTranslate(to.string().c_str(), source, options, &failed);
    GDALTranslateOptionsFree(options);
    if (target)
      GDALClose(target);
    GDALClose(source);
    if (!target || failed)
      return ::testing::AssertionFailure() << "cannot write " << to;
    return ::testing::AssertionSuccess();
  }

  // Runs a builder of the tools; false (with its errors) when it failed.
  ::testing::AssertionResult runTool(const std::string& tool, const std::vector<std::string>& arguments) {
    const fs::path errors = m_env.dir() / (fs::path(tool).filename().string() + ".err");
    Process process(tool, arguments, start(), errors);
    if (process.wait(120000) != 0)
      return ::testing::AssertionFailure() << tool << " failed: " << readFile(errors);
    return ::testing::AssertionSuccess();
  }

  // The built dataset's region and its two places, served by the data
  // server, which is started.
  void serveBuiltDataset(const fs::path& built) {
    m_server.start();
    fs::create_directories(m_env.dir() / "staging");
    m_collection = std::make_unique<renderertest::SampleCollectionServer>(
        m_server, (built.parent_path() / "my-region").string(), m_env.dir() / "staging");
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(m_server.addShapeCollection((built.parent_path() / "my-places").string(), true, true), 2u);
  }

  // The README's own data, built by the tools: a person's elevation model
  // (a piece of the sample's mountains, in metres, with its spatial
  // reference), and two places on it without heights, which the shape
  // builder takes from the model. The builders' configuration.
  fs::path buildDataset() {
    const fs::path maps = m_env.dir() / "maps";
    const fs::path dem = m_env.dir() / "my-dem.tif";
    EXPECT_TRUE(translate(KORVANE_SAMPLE_DEM, dem,
                          {"-q", "-projwin", "-105.64", "37.70", "-105.34", "37.45", "-a_srs", "EPSG:4326", "-ot",
                           "Float32", "-scale", "0", "1", "0", "0.3048"}));
    EXPECT_TRUE(runTool(KORVANE_DATASET_BUILDER, {"--quiet", "--dem", dem.string(), "--tiles", "4", "--texture-size",
                                                  "64", "-o", (maps / "my-region").string()}));
    const fs::path places = m_env.dir().write(
        "my-places.geojson",
        R"({"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "Alpine Hut"},
  "geometry": {"type": "Point", "coordinates": [-105.4856, 37.5775]}},
 {"type": "Feature", "properties": {"name": "Lookout"},
  "geometry": {"type": "Point", "coordinates": [-105.4706, 37.5835]}}]}
)");
    EXPECT_TRUE(runTool(KORVANE_SHAPE_BUILDER, {places.string(), "--name", "name", "--heights-from", dem.string(), "-o",
                                                maps.string() + "/", "--add-to", (maps / "my-region.ini").string()}));
    return maps / "my-region.ini";
  }

  // The builders' configuration with its terrain and its places taken from
  // the data server instead of the files beside it.
  fs::path streamedConfiguration(const fs::path& built) {
    std::ostringstream text;
    text << "NETWORK/ACTIVE = 1\nNETWORK/SERVER_NAME = 127.0.0.1\nNETWORK/SERVER_PORT = " << m_server.port()
         << "\nNETWORK/SERVER_COLLECTION_ID = coll\nNETWORK/LANGUAGE_ID = en\n"
         << "DATASET_BBNAME = " << (built.parent_path() / "my-region.bb").string() << "\n"
         << "TERRAIN_NAME_0 = my-region-streamed\n"
         << "AVAILABILITY/TOC_SHAPEFILE = 1\n";
    static const std::regex local("^(TERRAIN_NAME_[0-9]+|AVAILABILITY/LOCAL_TOC_SHAPEFILE|"
                                  "LOCAL_SHAPE_TOC_BASENAME_[0-9]+) *=.*");
    std::istringstream lines(readFile(built));
    for (std::string line; std::getline(lines, line);)
      if (!std::regex_match(line, local))
        text << line << "\n";
    return m_env.dir().write("maps/my-region-streamed.ini", text.str());
  }

  bool cardShown() const { return programrun::paneShare(m_x->grab(), at(kCard)) > 0.8; }

  streamingtest::DataServer m_server;
  std::unique_ptr<renderertest::SampleCollectionServer> m_collection;
};

} // namespace

TEST_F(StreamedPlacesProgramTest, AClickOnAStreamedPlaceOfOnesOwnDatasetOpensItsCard) {
  const fs::path built = buildDataset();
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(serveBuiltDataset(built));
  ASSERT_GT(m_collection->cells, 4u);
  // The places' records come once the program streams and has made its
  // places' objects, as on a server farther away than this one.
  std::vector<std::string> records;
  for (std::uint32_t id : {1u, 2u})
    records.push_back(korvaneNet::StringEncoding<korvaneNet::ShapeTocDataRequest>::encode(
        korvaneNet::ShapeTocDataRequest(id)));
  m_server.holdItems(records);
  serveUpdateStatus();
  const fs::path configuration = streamedConfiguration(built);

  // The program's side: it streams and knows its places; once their
  // records have come and the view is refined, it waits for the card the
  // click opens and names its place, and then for the card to close.
  writeScript({{"wait", "networkBadge.text", "==", "online", "120000"},
               {"wait", "terrainViewer.shapeDatabase.shapeObjects.count", ">=", "2", "60000"},
               {"log", "terrainViewer.shapeDatabase.shapeObjects.count"},
               kWaitRefined,
               {"log", "pickCard.shown"},
               {"wait", "pickCard.shown", "==", "true", "180000"},
               {"log", "pickedName.text"},
               {"wait", "pickCard.shown", "==", "false", "60000"},
               {"click", "toolButton_search"},
               {"type", "searchField", "Alpine"},
               {"wait", "shapeResults.count", ">=", "1", "20000"},
               {"log", "shapeResult_0.text"}});
  m_korvane = std::make_unique<Process>(KORVANE_PROGRAM, std::vector<std::string>{"--configuration-file",
                                                                                   configuration.string()},
                                        start(), m_stderr);
  ASSERT_NO_FATAL_FAILURE(waitForProgramWindow(" - my-region$"));
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: terrainViewer.shapeDatabase.shapeObjects.count = ",
                                      240000))
      << viewerReport();
  m_server.releaseHeldItems();
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: pickCard.shown = false", 240000))
      << viewerReport();
  EXPECT_NE(log().find("received the shape table of contents of coll"), std::string::npos) << log();

  // The pins stand in the start view once their records have come.
  QImage view;
  QPoint head;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        view = m_x->grab();
        return pinHead(view, at(kPinArea), head);
      },
      60.0 * kWaitFactor))
      << "no pin in the view";
  grab("pins");
  m_x->click(head.x(), head.y());
  const bool opened = testsupport::waitFor([&] { return cardShown(); }, 30.0 * kWaitFactor);
  const QImage clicked = grab("clicked");
  ASSERT_TRUE(opened) << "a click on the pin at " << head.x() - m_originX << "," << head.y() - m_originY
                      << " opened no card\n"
                      << log();
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: pickedName.text = ", 30000)) << log();
  // The card names the place, in the grab too.
  const std::string name = logged("pickedName.text");
  EXPECT_TRUE(name == "Alpine Hut" || name == "Lookout") << "[" << name << "]";
  EXPECT_GT(inkIn(clicked, at(kCardTitle)), 40) << "the card shows no name";

  // Escape closes it; the script then closes the program.
  m_x->key("Escape");
  EXPECT_TRUE(testsupport::waitFor([&] { return !cardShown(); }, 30.0 * kWaitFactor)) << "Escape left the card open";
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: done", 60000)) << log();
  EXPECT_EQ(m_korvane->wait(), 0) << log();
  EXPECT_EQ(log().find("ui test: FAILED"), std::string::npos) << log();
  EXPECT_EQ(logged("shapeResult_0.text"), "Alpine Hut") << log();
}

namespace {

// The Layers tool, third in the tool column, and its open panel, from the
// window's inner top-left corner.
const programrun::Spot kLayersTool{82, 115};
const QRect kLayersPanel(170, 30, 480, 260);

} // namespace

// Places streamed whose records come after the program made its places'
// objects (as from a server farther away) have no category yet: once the
// records have come, every place stands in its group's category in the
// Layers panel, the one category there, and none without a name.
TEST_F(StreamedPlacesProgramTest, StreamedPlacesWhoseRecordsComeLateStandInTheirCategory) {
  const fs::path built = buildDataset();
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(serveBuiltDataset(built));
  std::vector<std::string> records;
  for (std::uint32_t id : {1u, 2u})
    records.push_back(korvaneNet::StringEncoding<korvaneNet::ShapeTocDataRequest>::encode(
        korvaneNet::ShapeTocDataRequest(id)));
  m_server.holdItems(records);
  serveUpdateStatus();
  const fs::path configuration = streamedConfiguration(built);

  // The program's side: its places before their records, then after them;
  // it closes once the person has closed the Layers panel again.
  writeScript({{"wait", "networkBadge.text", "==", "online", "120000"},
               {"wait", "terrainViewer.shapeDatabase.shapeObjects.count", ">=", "2", "60000"},
               {"log", "terrainViewer.shapeDatabase.shapeObjects.count"},
               {"log", "terrainViewer.shapeDatabase.categories"},
               {"wait", "category_my-places.text", "==", "my-places (2)", "180000"},
               {"wait", "terrainViewer.shapeDatabase.categories", "==", "1", "60000"},
               {"log", "category_my-places.text"},
               {"wait", "toolPanel.visible", "==", "true", "120000"},
               {"wait", "toolPanel.visible", "==", "false", "120000"}});
  m_korvane = std::make_unique<Process>(KORVANE_PROGRAM, std::vector<std::string>{"--configuration-file",
                                                                                   configuration.string()},
                                        start(), m_stderr);
  ASSERT_NO_FATAL_FAILURE(waitForProgramWindow(" - my-region$"));
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: terrainViewer.shapeDatabase.categories = ",
                                      240000))
      << viewerReport();
  // Before the records: the places are there, without a category's name.
  EXPECT_EQ(logged("terrainViewer.shapeDatabase.shapeObjects.count"), "2") << log();
  // The region, the language and the dataset's end ask for the tree in one
  // pass of the event loop, the first stream whenever its start is through;
  // that one finds the same places listed and keeps the tree.
  EXPECT_EQ(occurrences(log(), "shape tree made: "), 1u) << log();
  m_server.releaseHeldItems();
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: category_my-places.text = ", 240000))
      << viewerReport();

  // The person opens the Layers panel: the category with both places.
  ASSERT_NO_FATAL_FAILURE(waitForInterface());
  QImage before;
  ASSERT_TRUE(steady(&before));
  click(kLayersTool);
  ASSERT_TRUE(changes(before, kLayersPanel, 0.2)) << "no Layers panel";
  const QImage panel = grab("layers");
  // The layer's row, the categories' heading and the one category's row:
  // no second category below them.
  EXPECT_LE(programrun::textLines(panel, at(kLayersPanel)).size(), 4u);
  click(kLayersTool);
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: done", 60000)) << log();
  EXPECT_EQ(m_korvane->wait(), 0) << log();
  EXPECT_EQ(log().find("ui test: FAILED"), std::string::npos) << log();
  EXPECT_EQ(logged("category_my-places.text"), "my-places (2)") << log();
}

// Not a check but a measure, run only when asked for: the program against a
// table of contents of KORVANE_MEASURE_TOC_ENTRIES places (in groups of 50,
// each within every bound), under /usr/bin/time -v. It prints when the
// interface answers after the table came and the largest resident size.
// KORVANE_MEASURE_WRAP puts a profiler before the program, e.g.
// "heaptrack -o /tmp/korvane-heap" or "perf record -g -o /tmp/korvane.perf".
// KORVANE_MEASURE_HOLD_SECONDS keeps it open afterwards for a person.
namespace {

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
  return value;
}

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(char((value >> (8 * i)) & 0xFF));
}

void putText(std::string& out, const std::string& text) {
  put32(out, std::uint32_t(text.size()));
  out += text;
}

// The built table's head and templates (see TocFile.h), then one key, "EN",
// whose root group holds the places in groups of 50, each of the last
// template and without a record. Empty unless the built one has keys.
// The forms of a long table: places in groups of 50, every entry naming one
// shape, or a group for each place.
enum class TableForm { Places, OneShape, GroupEach };

std::string longTableOfContents(const std::string& built, std::uint32_t entries, TableForm form = TableForm::Places) {
  if (built.compare(0, 4, "TOC2") != 0 && built.compare(0, 4, "2COT") != 0)
    return std::string();
  std::size_t at = 8;
  at += 4 + littleEndian32(built, at); // spatial reference
  const std::uint32_t templates = littleEndian32(built, at);
  at += 4;
  std::uint32_t templateIndex = 0;
  for (std::uint32_t t = 0; t < templates; ++t) {
    templateIndex = littleEndian32(built, at);
    const std::uint32_t fields = littleEndian32(built, at + 4);
    at += 8;
    for (std::uint32_t f = 0; f < fields; ++f)
      at += 4 + littleEndian32(built, at) + 12;
    at += 4; // geometry type
  }
  std::string out = built.substr(0, at);
  put32(out, 1);
  putText(out, "EN");
  put32(out, 0);
  const std::uint32_t perGroup = form == TableForm::GroupEach ? 1 : 50;
  const std::uint32_t groups = (entries + perGroup - 1) / perGroup;
  put32(out, groups);
  for (std::uint32_t g = 0; g < groups; ++g) {
    putText(out, "Group " + std::to_string(g));
    const std::uint32_t count = std::min<std::uint32_t>(perGroup, entries - g * perGroup);
    put32(out, count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t id = form == TableForm::OneShape ? 3 : 3 + g * perGroup + i;
      putText(out, "Place " + std::to_string(id));
      put32(out, id);
      put32(out, templateIndex);
      put32(out, id);
    }
    put32(out, 0);
  }
  return out;
}

} // namespace

TEST_F(StreamedPlacesProgramTest, MeasureALongTableOfContentsWhenAskedFor) {
  const char* asked = std::getenv("KORVANE_MEASURE_TOC_ENTRIES");
  if (!asked)
    GTEST_SKIP() << "set KORVANE_MEASURE_TOC_ENTRIES to measure";
  const std::uint32_t entries = std::uint32_t(std::stoul(asked));
  // KORVANE_MEASURE_TOC_FORM: "one-shape" (every entry names the same
  // shape) or "group-each" (a group for every place).
  const std::string asForm = std::getenv("KORVANE_MEASURE_TOC_FORM") ? std::getenv("KORVANE_MEASURE_TOC_FORM") : "";
  const TableForm form =
      asForm == "one-shape" ? TableForm::OneShape : asForm == "group-each" ? TableForm::GroupEach : TableForm::Places;
  // A shape is filed under at most 64 places.
  const std::uint32_t listed = form == TableForm::OneShape ? std::min<std::uint32_t>(entries, 64) : entries;
  const fs::path built = buildDataset();
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(serveBuiltDataset(built));
  const std::string toc = longTableOfContents(readFile(built.parent_path() / "my-places.toc"), entries, form);
  ASSERT_FALSE(toc.empty()) << "the built table of contents has no keys";
  m_server.addResource("shapetoc", "tocfile", 1, streamingtest::DataServer::pack(toc, true, true));
  serveUpdateStatus();
  const std::string wait = std::to_string(900000);
  std::vector<Step> steps{{"wait", "networkBadge.text", "==", "online", wait},
                          {"log", "networkBadge.text"},
                          {"wait", "terrainViewer.shapeDatabase.shapeObjects.count", ">=", std::to_string(listed), wait},
                          {"log", "terrainViewer.shapeDatabase.shapeObjects.count"}};
  if (const char* hold = std::getenv("KORVANE_MEASURE_HOLD_SECONDS"))
    steps.push_back({"sleep", std::to_string(std::stoul(hold) * 1000)});
  writeScript(steps);
  const fs::path timeFile = m_env.dir() / "time.txt";
  std::vector<std::string> arguments{"-v", "-o", timeFile.string()};
  if (const char* wrap = std::getenv("KORVANE_MEASURE_WRAP")) {
    std::istringstream words(wrap);
    for (std::string word; words >> word;)
      arguments.push_back(word);
  }
  arguments.insert(arguments.end(),
                   {KORVANE_PROGRAM, "--configuration-file", streamedConfiguration(built).string()});
  const auto began = std::chrono::steady_clock::now();
  m_korvane = std::make_unique<Process>("/usr/bin/time", arguments, start(), m_stderr);
  ASSERT_NO_FATAL_FAILURE(waitForProgramWindow(" - my-region$"));
  const auto window = std::chrono::steady_clock::now();
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "ui test: terrainViewer.shapeDatabase.shapeObjects.count = ",
                                      900000));
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_EQ(m_korvane->wait(900000), 0);
  const auto seconds = [&](auto t) { return std::chrono::duration<double>(t - began).count(); };
  EXPECT_EQ(logged("terrainViewer.shapeDatabase.shapeObjects.count"), std::to_string(listed));
  std::cout << "table of contents: " << entries << " entries (" << (asForm.empty() ? "places" : asForm) << "), "
            << toc.size() << " bytes\n"
            << "window after " << seconds(window) << " s, the interface answered with every place after "
            << seconds(answered) << " s\n"
            << "log: " << log().size() << " bytes, shape trees made: " << occurrences(log(), "shape tree made: ") << "\n";
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);)
    if (line.find("shape tree made: ") != std::string::npos)
      std::cout << line << "\n";
  std::istringstream times(readFile(timeFile));
  for (std::string line; std::getline(times, line);)
    if (line.find("Maximum resident") != std::string::npos || line.find("Elapsed") != std::string::npos ||
        line.find("User time") != std::string::npos)
      std::cout << line << "\n";
}
