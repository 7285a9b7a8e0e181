// The user settings over a fake renderer: the file's bytes on a first run
// and after discarded files, every value's round trip, the pixel error and
// field of view reaching the renderer, the change signals, and files that
// are missing, garbled or hold values of the wrong type.

#include "bridge/core/Settings.h"

#include "bridge/core/QmlBridge.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/stages/tests/FakeRenderer.h"
#include "tests/support/bridge/BridgeTestEnvironment.h"
#include "tests/support/bridge/FakeEngine.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = boost::filesystem;
using bridgetest::FakeEngine;
using qmlbridge::GeoCoordinateString;
using qmlbridge::Settings;

namespace {

// Keeps the two values the settings reach, and counts the writes.
class ViewRenderer : public stagetest::RecordingRenderer {
public:
  float getPixelError() const override { return pixelError; }
  // Counts each call, also one that passes the value already held, so a test can tell a needless
  // write from none.
  void setPixelError(float pixels) override {
    pixelError = pixels;
    ++pixelErrorSets;
  }
  float getVerticalFoV() const override { return fov; }
  void setVerticalFoV(float degrees) override {
    fov = degrees;
    ++fovSets;
  }

  // Both start values differ from the 1.0 and 60.0 that detached settings report, so a reading
  // shows whether it came from the renderer.
  float pixelError = 1.5f;
  float fov = 45.0f;
  int pixelErrorSets = 0;
  int fovSets = 0;
};

// The form of a random (version 4) UUID as QUuid prints it: lower-case hex digits inside braces,
// with 4 opening the third group and 8, 9, a or b the fourth.
const QRegularExpression kClientId(
    "^\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}$");

// The texts a file holds when nothing was changed; the pixel error is the fake renderer's start
// value. The order of the members matters: the tables below fill them from the front, so {"false",
// "1.5", "UTM"} changes three and leaves digits and type at their defaults.
struct Stored {
  std::string autoShowHint = "true";
  std::string pixelError = "1.5";
  std::string format = "LatLon_D";
  std::string digits = "3";
  std::string type = "Camera";
};

// An element without text is written in its short form.
std::string element(const std::string& name, const std::string& text) {
  // The short form occurs for a format that has no name, which is stored as "<format/>".
  return text.empty() ? "<" + name + "/>" : "<" + name + ">" + text + "</" + name + ">";
}

// Gives the exact bytes of a file: one line break after the declaration and none later, with the
// elements side by side and no common root. Comparing against it also catches additional, missing
// or reordered elements.
std::string fileText(const Stored& s, const QString& id) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<version>1</version>" +
         element("autoShowHint", s.autoShowHint) + "<display>" + element("pixelError", s.pixelError) +
         "</display><position>" + element("format", s.format) + element("digits", s.digits) +
         element("type", s.type) + "</position>" + element("identity", id.toStdString());
}

// Gives each test its own data folder and a started engine whose only view values are those of
// ViewRenderer. The tests attach Settings to that engine themselves, because much of what they
// check differs between detached and attached. env is declared first and so outlives the engine.
class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    renderer = std::make_shared<ViewRenderer>();
    engine = std::make_unique<FakeEngine>(env.dir().path());
    // Provided before start(), so the engine has this renderer from the beginning.
    engine->provide<KorvaneRendererAPI>("KorvaneRendererAPI", renderer);
    engine->start();
  }
  void TearDown() override {
    // The switch outlives the QmlBridge object that sets it: the first test sets it through one
    // object and Settings follows it. Without this reset a later test could work on
    // settings-dev-utils.cfg.
    qmlbridge::QmlBridge switches;
    switches.setDevUtils(false);
  }
  KorvaneApplication* application() const { return engine->application().get(); }
  fs::path file(const char* name = "settings.cfg") const { return env.dataPath() / name; }
  // Binary, so the bytes arrive as given; the discarded-file cases include some that are no text
  // at all. An existing file is replaced.
  void write(const std::string& bytes) const {
    std::ofstream out(file().string(), std::ios::binary);
    out << bytes;
  }
  std::string read() const { return fs::exists(file()) ? testsupport::readFile(file()) : std::string("<none>"); }

  bridgetest::BridgeTestEnvironment env;
  std::shared_ptr<ViewRenderer> renderer;
  std::unique_ptr<FakeEngine> engine;
};

} // namespace

TEST_F(SettingsTest, FirstRunWritesTheFileOnceAttachedWithASecondIdentifier) {
  const struct {
    bool devUtils;
    const char* written;
    const char* untouched;
  } cases[] = {{false, "settings.cfg", "settings-dev-utils.cfg"}, {true, "settings-dev-utils.cfg", "settings.cfg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    fs::remove(file(c.written));
    fs::remove(file(c.untouched));
    // Set before Settings is constructed, since the constructor already reads the file and so
    // needs to know which one.
    qmlbridge::QmlBridge switches;
    switches.setDevUtils(c.devUtils);

    Settings settings;
    const QString first = settings.clientId();
    EXPECT_TRUE(kClientId.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(first.size(), 38);
    EXPECT_FALSE(fs::exists(file(c.written))) << "nothing is written while detached";
    EXPECT_EQ(settings.getSettingsPath(), file(c.written).string());

    settings.attach(application());
    QSignalSpy id(&settings, &Settings::clientIdChanged);
    settings.deserialize();
    // The constructor made one identifier; deserialize() finds no file, makes another and writes
    // that one. The identifier read before attaching is therefore not the one that stays.
    EXPECT_EQ(id.count(), 1);
    EXPECT_NE(settings.clientId(), first);
    EXPECT_TRUE(kClientId.match(settings.clientId()).hasMatch());
    EXPECT_EQ(testsupport::readFile(file(c.written)), fileText(Stored(), settings.clientId()));
    EXPECT_FALSE(fs::exists(file(c.untouched)));
    EXPECT_EQ(renderer->pixelErrorSets, 0) << "the stored value was the renderer's own";

    // Read back: the same identifier, nothing rewritten, nothing else changes.
    Settings again;
    // Neither attached nor told to deserialize: reading the identifier back is the constructor's
    // work.
    EXPECT_EQ(again.clientId(), settings.clientId());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(env.dataPath()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{c.written}) << "no temporary file is left behind";
  }
}

TEST_F(SettingsTest, DiscardedFilesAreRewrittenWithANewIdentifierAndTheCurrentValues) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  // Each value differs from its default, so a single one taken over from a discarded file would
  // show in the checks below.
  const std::string body = "<autoShowHint>false</autoShowHint><display><pixelError>4</pixelError></display>"
                           "<position><format>UTM</format><digits>9</digits><type>None</type></position>"
                           "<identity>{kept}</identity>";
  // Only version "1" counts; even "1.0" is discarded. The binary case gives its length of 14
  // because the first byte is zero, and a string built from the pointer alone would be empty.
  // "empty" and "missing" have the same bytes and are told apart by name in the loop.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version 2", declaration + "<version>2</version>" + body},
      {"no version", declaration + body},
      {"version 0", declaration + "<version>0</version>" + body},
      {"version not a number", declaration + "<version>one</version>" + body},
      {"version 1.0", declaration + "<version>1.0</version>" + body},
      {"garbled", declaration + "<version>1</version><autoShowHint>false</autoSh"},
      {"unclosed", "<version>1</version><display><pixelError>4</pixelError>"},
      {"binary", std::string("\0\x01\xff\xfe<version>1", 14)},
      {"empty", ""},
      {"missing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "missing")
      fs::remove(file());
    else
      write(c.bytes);
    Settings settings;
    const QString first = settings.clientId();
    EXPECT_TRUE(kClientId.match(first).hasMatch());
    // Right after construction, before any engine: the defaults, with nothing picked up from the
    // readable part of the file.
    EXPECT_TRUE(settings.autoShowHint());
    EXPECT_EQ(settings.positionDigits(), 3);
    EXPECT_EQ(settings.positionType(), Settings::Camera);
    EXPECT_EQ(settings.positionFormat(), GeoCoordinateString::LatLon_D);

    settings.attach(application());
    // With automatic writing on, setting the digits would replace the very file under test before
    // deserialize() sees it.
    settings.setAutoSerialize(false);
    settings.setPositionDigits(5);
    settings.setAutoSerialize(true);
    QSignalSpy digits(&settings, &Settings::positionDigitsChanged);
    QSignalSpy hint(&settings, &Settings::autoShowHintChanged);
    QSignalSpy pixel(&settings, &Settings::pixelErrorChanged);
    settings.deserialize();
    EXPECT_NE(settings.clientId(), first);
    EXPECT_EQ(settings.positionDigits(), 5) << "a discarded file changes nothing";
    // The spies were made after the digits were set to 5, so the sum counts only what
    // deserialize() signals.
    EXPECT_EQ(digits.count() + hint.count() + pixel.count(), 0);
    EXPECT_EQ(renderer->pixelError, 1.5f);
    Stored now;
    // The rewritten file takes the 5 from memory, not the default 3 and not the 9 of the discarded
    // file.
    now.digits = "5";
    EXPECT_EQ(read(), fileText(now, settings.clientId()));
  }
}

TEST_F(SettingsTest, EveryValueGoesRoundTheFile) {
  // Floats are stored with up to nine significant digits, enough to get the same float back: 0.1f
  // becomes 0.100000001 and 12345.678f becomes 12345.6777. Digits 0 and 15 are the two ends of the
  // accepted range.
  const struct {
    bool autoShowHint;
    float pixelError;
    GeoCoordinateString::Format format;
    int digits;
    Settings::PositionType type;
    Stored text;
  } cases[] = {
      {false, 2.25f, GeoCoordinateString::LatLon_DM, 0, Settings::None, {"false", "2.25", "LatLon_DM", "0", "None"}},
      {true, 0.1f, GeoCoordinateString::LatLon_DMS, 7, Settings::Cursor,
       {"true", "0.100000001", "LatLon_DMS", "7", "Cursor"}},
      {false, 12345.678f, GeoCoordinateString::UTM, 15, Settings::Camera,
       {"false", "12345.6777", "UTM", "15", "Camera"}},
      {true, 3.0f, GeoCoordinateString::LatLon_D, 3, Settings::Camera, {"true", "3", "LatLon_D", "3", "Camera"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.format);
    fs::remove(file());
    renderer->pixelError = 1.5f;
    QString id;
    {
      // The first object lives in its own block, so it is detached and gone before the second
      // reads the file.
      Settings settings;
      settings.attach(application());
      settings.setAutoShowHint(c.autoShowHint);
      settings.setPixelError(c.pixelError);
      settings.setPositionFormat(c.format);
      settings.setPositionDigits(c.digits);
      settings.setPositionType(c.type);
      id = settings.clientId();
      // There is no call to serialize(): each setter has written the file by itself, and the last
      // one left all five values in it.
      EXPECT_EQ(read(), fileText(c.text, id));
      settings.detach();
    }
    // Back to the start value, so the stored pixel error can return only through the file.
    renderer->pixelError = 1.5f;
    Settings settings;
    EXPECT_EQ(settings.clientId(), id);
    EXPECT_EQ(settings.autoShowHint(), c.autoShowHint);
    EXPECT_EQ(settings.positionFormat(), c.format);
    EXPECT_EQ(settings.positionDigits(), c.digits);
    EXPECT_EQ(settings.positionType(), c.type);
    EXPECT_EQ(renderer->pixelError, 1.5f) << "no renderer while detached";
    settings.attach(application());
    QSignalSpy pixel(&settings, &Settings::pixelErrorChanged);
    settings.deserialize();
    // The pixel error has no place in Settings itself. The constructor could read the other
    // values, but this one waits for a renderer and a deserialize().
    EXPECT_EQ(renderer->pixelError, c.pixelError);
    EXPECT_EQ(settings.pixelError(), c.pixelError);
    EXPECT_EQ(pixel.count(), c.pixelError == 1.5f ? 0 : 1);
    EXPECT_EQ(read(), fileText(c.text, id)) << "a readable file is not rewritten";
  }
}

// The field of view lives in the renderer alone, and the language is
// chosen anew at every start: a file that names either (as one written by
// an earlier build did) changes neither, and the next write leaves them out.
TEST_F(SettingsTest, TheFieldOfViewAndTheLanguageAreNeitherReadNorWritten) {
  const std::string id = "{00000000-0000-4000-8000-000000000001}";
  const struct {
    const char* what;
    std::string stored;
  } cases[] = {
      {"both", "<display><pixelError>1.5</pixelError><cameraFoV>35</cameraFoV></display><language>it</language>"},
      {"field of view only", "<display><cameraFoV>35</cameraFoV></display>"},
      {"language only", "<language>it</language>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case ended with 55 in the renderer; value and counter start afresh.
    renderer->fov = 45.0f;
    renderer->fovSets = 0;
    write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<version>1</version>" + c.stored + "<identity>" + id +
          "</identity>");
    Settings settings;
    settings.attach(application());
    QSignalSpy fov(&settings, &Settings::cameraFoVChanged);
    settings.deserialize();
    EXPECT_EQ(renderer->fov, 45.0f);
    EXPECT_EQ(renderer->fovSets, 0);
    EXPECT_EQ(fov.count(), 0);
    // A discarded file would have brought a new identifier, so the same one proves that unknown
    // elements are skipped and do not spoil the file.
    EXPECT_EQ(settings.clientId().toStdString(), id) << "the file itself was kept";
    EXPECT_EQ(settings.metaObject()->indexOfProperty("language"), -1);

    // A change of the field of view rewrites the file, without it.
    settings.setCameraFoV(55.0f);
    EXPECT_EQ(renderer->fov, 55.0f);
    // The change from 45 to 55 triggers the automatic write, although the value itself is not in
    // the file. The write contains the known elements only, which is how the older ones disappear.
    EXPECT_EQ(read(), fileText(Stored(), settings.clientId()));
    EXPECT_EQ(read().find("cameraFoV"), std::string::npos);
    EXPECT_EQ(read().find("language"), std::string::npos);
    settings.detach();
  }
}

TEST_F(SettingsTest, ReadsWhatItCanOfAFileAndFallsBackForTheRest) {
  const std::string id = "{00000000-0000-4000-8000-000000000001}";
  // Values fall back in two ways. Hint, pixel error and digits keep what was there before; format
  // and type go to LatLon_D and Camera, not to the earlier UTM and Cursor. So a file with only a
  // pixel error of 0 ends with 1.5, false and 6 as before, but with the format and the type
  // changed. Digits count from 0 to 15, names must be spelled out, and an element outside its
  // group is not seen.
  const struct {
    const char* what;
    std::string bytes;
    float pixelError;
    bool autoShowHint;
    GeoCoordinateString::Format format;
    int digits;
    Settings::PositionType type;
  } cases[] = {
      // Before each case: hint false, pixel error 1.5, UTM, 6 digits, Cursor.
      {"all", "<display><pixelError>2.5</pixelError></display><autoShowHint>true</autoShowHint>"
              "<position><format>LatLon_DM</format><digits>4</digits><type>None</type></position>",
       2.5f, true, GeoCoordinateString::LatLon_DM, 4, Settings::None},
      {"pixel error 0", "<display><pixelError>0</pixelError></display>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"pixel error -1", "<display><pixelError>-1</pixelError></display>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"pixel error text", "<display><pixelError>fine</pixelError></display>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"pixel error nan", "<display><pixelError>nan</pixelError></display>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"pixel error huge", "<display><pixelError>1e99</pixelError></display>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"hint 1", "<autoShowHint>1</autoShowHint>", 1.5f, true, GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"hint yes", "<autoShowHint>yes</autoShowHint>", 1.5f, false, GeoCoordinateString::LatLon_D, 6,
       Settings::Camera},
      {"digits text", "<position><digits>many</digits></position>", 1.5f, false, GeoCoordinateString::LatLon_D, 6,
       Settings::Camera},
      {"digits beyond int", "<position><digits>99999999999</digits></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      // Each once a precision of the read-out: the first aborted every start,
      // the second took the GUI past 4 GB.
      {"digits int max", "<position><digits>2147483647</digits></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"digits a billion", "<position><digits>1000000000</digits></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"digits past a double", "<position><digits>16</digits></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"digits negative", "<position><digits>-2</digits></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"digits at most", "<position><digits>15</digits></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 15, Settings::Camera},
      {"digits none", "<position><digits>0</digits></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 0, Settings::Camera},
      {"unknown names", "<position><format>MGRS</format><type>Mouse</type></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"names by number", "<position><format>3</format><type>2</type></position>", 1.5f, false,
       GeoCoordinateString::LatLon_D, 6, Settings::Camera},
      {"nested wrongly", "<format>UTM</format><digits>8</digits>", 1.5f, false, GeoCoordinateString::LatLon_D, 6,
       Settings::Camera},
      {"escaped", "<position><format>&#85;TM</format></position>", 1.5f, false, GeoCoordinateString::UTM, 6,
       Settings::Camera},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each file has an identity, as one without would be rewritten and the byte comparison at the
    // end would fail.
    const std::string bytes = "<version>1</version>" + c.bytes + "<identity>" + id + "</identity>";
    write(bytes);
    renderer->pixelError = 1.5f;
    renderer->pixelErrorSets = 0;
    Settings settings;
    settings.attach(application());
    // Keeps the five setters below from overwriting the file just written.
    settings.setAutoSerialize(false);
    // Where a value falls back to a default, the one set here differs from it, so "kept" and "fell
    // back" give different results.
    settings.setAutoShowHint(false);
    settings.setPositionFormat(GeoCoordinateString::UTM);
    settings.setPositionDigits(6);
    settings.setPositionType(Settings::Cursor);
    settings.setAutoSerialize(true);
    // Hides the string of the same name for the rest of the loop body, which is why the comparison
    // below spells the identifier out.
    QSignalSpy id(&settings, &Settings::clientIdChanged);
    settings.deserialize();
    EXPECT_EQ(renderer->pixelError, c.pixelError);
    // A rejected pixel error must not reach the renderer at all, not even as a repeated 1.5. Only
    // the first case, with 2.5, causes a call.
    EXPECT_EQ(renderer->pixelErrorSets, c.pixelError == 1.5f ? 0 : 1);
    EXPECT_EQ(settings.autoShowHint(), c.autoShowHint);
    EXPECT_EQ(settings.positionFormat(), c.format);
    EXPECT_EQ(settings.positionDigits(), c.digits);
    EXPECT_EQ(settings.positionType(), c.type);
    EXPECT_EQ(settings.clientId().toStdString(), "{00000000-0000-4000-8000-000000000001}");
    EXPECT_EQ(id.count(), 0);
    EXPECT_EQ(read(), bytes) << "a readable file with an identity is not rewritten";
  }
}

TEST_F(SettingsTest, AFileWithoutIdentityGetsOneAndIsWrittenAgain) {
  write("<version>1</version><position><digits>8</digits></position><identity></identity>");
  Settings settings;
  settings.attach(application());
  settings.deserialize();
  // An empty identity does not make the file invalid: the 8 is taken over before the file is
  // written again with the new identifier.
  EXPECT_EQ(settings.positionDigits(), 8);
  Stored now;
  now.digits = "8";
  EXPECT_EQ(read(), fileText(now, settings.clientId()));
}

TEST_F(SettingsTest, AnIdentityThatIsNotPlainTextIsReplacedAndTheRestKept) {
  // Written back raw, a control character made the next start discard the
  // whole file: the identity is replaced, every other value stays, and the
  // file written reads back whole.
  const std::vector<std::string> identities = {"{abc&#0;def}", "&#0;", "a&#10;b", "x&#1;", "bad\xff\xfe", "&#x7f;"};
  // The kinds differ: character references to zero, a line break and two other control characters,
  // and bytes that are not valid UTF-8.
  for (const std::string& identity : identities) {
    SCOPED_TRACE(identity);
    write("<version>1</version><position><digits>8</digits><format>UTM</format></position><identity>" + identity +
          "</identity>");
    Settings settings;
    settings.attach(application());
    settings.deserialize();
    EXPECT_EQ(settings.positionDigits(), 8);
    EXPECT_EQ(settings.positionFormat(), GeoCoordinateString::UTM);
    // The identifier is replaced as a whole, not cleaned: "a&#10;b" does not turn into "ab".
    EXPECT_TRUE(kClientId.match(settings.clientId()).hasMatch()) << settings.clientId().toStdString();
    Stored now;
    now.digits = "8";
    now.format = "UTM";
    EXPECT_EQ(read(), fileText(now, settings.clientId()));

    Settings again;
    again.attach(application());
    again.deserialize();
    // A second start finds an identity it accepts and makes no further one, so the replacement
    // happens once.
    EXPECT_EQ(again.clientId(), settings.clientId());
    EXPECT_EQ(again.positionDigits(), 8);
  }
}

TEST_F(SettingsTest, ALaterDatasetGetsTheStoredPixelErrorAndTheValuesStay) {
  fs::remove(file());
  Settings settings; // as the viewer: constructed, attached, read after the start-up
  settings.attach(application());
  // No file exists yet, so this call writes the first one; the two setters after it then store 2.5
  // and Cursor.
  settings.deserialize();
  settings.setPixelError(2.5f);
  settings.setPositionType(Settings::Cursor);
  // attach() was given a plain pointer to the application, so the settings let go of it before the
  // engine is destroyed.
  settings.detach();

  // The next dataset's engine, with a renderer of its own.
  engine.reset();
  auto next = std::make_shared<ViewRenderer>();
  next->pixelError = 1.0f;
  engine = std::make_unique<FakeEngine>(env.dir().path());
  engine->provide<KorvaneRendererAPI>("KorvaneRendererAPI", next);
  engine->start();
  settings.attach(application());
  // Attaching alone sends nothing to the new renderer: its own 1.0 is reported until deserialize()
  // brings the stored 2.5.
  EXPECT_EQ(settings.pixelError(), 1.0f);
  EXPECT_EQ(settings.positionType(), Settings::Cursor);
  QSignalSpy pixel(&settings, &Settings::pixelErrorChanged);
  settings.deserialize();
  EXPECT_EQ(next->pixelError, 2.5f);
  // One call and one signal for the step from 1.0 to 2.5.
  EXPECT_EQ(next->pixelErrorSets, 1);
  EXPECT_EQ(pixel.count(), 1);
  settings.detach();
}

TEST_F(SettingsTest, PixelErrorAndFieldOfViewGoToTheRendererWithTheirSignals) {
  write("");
  Settings settings;
  // Without a renderer both getters return fixed values, and the setters below have nothing to act
  // on.
  EXPECT_EQ(settings.pixelError(), 1.0f) << "detached";
  EXPECT_EQ(settings.cameraFoV(), 60.0f);
  settings.setPixelError(4.0f);
  settings.setCameraFoV(50.0f);
  EXPECT_EQ(renderer->pixelErrorSets + renderer->fovSets, 0);

  QSignalSpy attached(&settings, &Settings::attachedChanged);
  settings.attach(application());
  settings.attach(application());
  // Each attach() signals, even when the pointer is the same, so a listener must not take the
  // signal for a change of state.
  EXPECT_EQ(attached.count(), 2) << "also for the same application";
  EXPECT_TRUE(settings.attached());
  EXPECT_EQ(settings.pixelError(), 1.5f);
  EXPECT_EQ(settings.cameraFoV(), 45.0f);
  EXPECT_EQ(settings.minCameraFoV(), 30.0f);
  EXPECT_EQ(settings.maxCameraFoV(), 70.0f);
  EXPECT_EQ(settings.cameraFoVStep(), 5.0f);

  QSignalSpy pixel(&settings, &Settings::pixelErrorChanged);
  QSignalSpy fov(&settings, &Settings::cameraFoVChanged);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // expected and emitted run on from case to case: the five refused or equal values leave 1.5 and
  // no signal, 3.0 makes it one, 0.25 two.
  const struct {
    float value;
    float expected;
    int emitted;
  } pixelCases[] = {{0.0f, 1.5f, 0}, {-1.0f, 1.5f, 0}, {nan, 1.5f, 0},  {inf, 1.5f, 0},
                    {1.5f, 1.5f, 0}, {3.0f, 3.0f, 1},  {0.25f, 0.25f, 2}};
  for (const auto& c : pixelCases) {
    SCOPED_TRACE(c.value);
    settings.setPixelError(c.value);
    EXPECT_EQ(renderer->pixelError, c.expected);
    EXPECT_EQ(pixel.count(), c.emitted);
  }
  Stored now;
  now.pixelError = "0.25";
  EXPECT_EQ(read(), fileText(now, settings.clientId()));

  // The limits of 30 and 70 reported above do not bind the setter: 100 and 10 are accepted.
  // Refused are 0, a negative angle, 180 and NaN, each leaving the last value, 10, and the count
  // of 2.
  const struct {
    float value;
    float expected;
    int emitted;
  } fovCases[] = {{45.0f, 45.0f, 0}, {100.0f, 100.0f, 1}, {10.0f, 10.0f, 2},  {0.0f, 10.0f, 2},
                  {-20.0f, 10.0f, 2}, {180.0f, 10.0f, 2},  {nan, 10.0f, 2}};
  for (const auto& c : fovCases) {
    SCOPED_TRACE(c.value);
    settings.setCameraFoV(c.value);
    EXPECT_EQ(renderer->fov, c.expected);
    EXPECT_EQ(settings.cameraFoV(), c.expected);
    EXPECT_EQ(fov.count(), c.emitted);
  }
  EXPECT_EQ(read(), fileText(now, settings.clientId())) << "the field of view is not stored";

  settings.detach();
  EXPECT_FALSE(settings.attached());
  // Two from the attach() calls and one from detach().
  EXPECT_EQ(attached.count(), 3);
  EXPECT_EQ(settings.pixelError(), 1.0f);
  EXPECT_EQ(settings.cameraFoV(), 60.0f);
}

TEST_F(SettingsTest, SettersSignalOnlyRealChangesAndWriteOnlyWhenAutomatic) {
  // An empty file is discarded by deserialize(), which writes a new one, so the cases start from
  // known bytes. The identifier is read after that because the call changes it.
  write("");
  Settings settings;
  settings.attach(application());
  settings.deserialize();
  const std::string initial = read();
  const QString id = settings.clientId();

  QSignalSpy hint(&settings, &Settings::autoShowHintChanged);
  QSignalSpy format(&settings, &Settings::positionFormatChanged);
  QSignalSpy digits(&settings, &Settings::positionDigitsChanged);
  QSignalSpy type(&settings, &Settings::positionTypeChanged);
  QSignalSpy automatic(&settings, &Settings::autoSerializeChanged);
  // The cases build on each other: text is the whole file after the case, including what earlier
  // ones changed. The spy is held by reference, since a QSignalSpy cannot be copied. The last case
  // sets a format number without a name: it is accepted and signalled, and stored as an empty
  // element.
  const struct {
    const char* what;
    std::function<void()> set;
    QSignalSpy& spy;
    bool changes;
    Stored text;
  } cases[] = {
      {"same hint", [&] { settings.setAutoShowHint(true); }, hint, false, {}},
      {"hint", [&] { settings.setAutoShowHint(false); }, hint, true, {"false"}},
      {"same format", [&] { settings.setPositionFormat(GeoCoordinateString::LatLon_D); }, format, false, {"false"}},
      {"format", [&] { settings.setPositionFormat(GeoCoordinateString::UTM); }, format, true,
       {"false", "1.5", "UTM"}},
      {"digits", [&] { settings.setPositionDigits(1); }, digits, true, {"false", "1.5", "UTM", "1"}},
      {"digits past a double", [&] { settings.setPositionDigits(16); }, digits, false, {"false", "1.5", "UTM", "1"}},
      {"digits negative", [&] { settings.setPositionDigits(-1); }, digits, false, {"false", "1.5", "UTM", "1"}},
      {"same type", [&] { settings.setPositionType(Settings::Camera); }, type, false, {"false", "1.5", "UTM", "1"}},
      {"type", [&] { settings.setPositionType(Settings::Cursor); }, type, true,
       {"false", "1.5", "UTM", "1", "Cursor"}},
      {"unnamed format", [&] { settings.setPositionFormat(static_cast<GeoCoordinateString::Format>(9)); }, format,
       true, {"false", "1.5", "", "1", "Cursor"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The spies keep counting through all cases, so each is judged by its difference.
    const int before = c.spy.count();
    c.set();
    EXPECT_EQ(c.spy.count(), before + (c.changes ? 1 : 0));
    EXPECT_EQ(read(), fileText(c.text, id));
  }
  EXPECT_EQ(automatic.count(), 0);

  const std::string written = read();
  settings.setAutoSerialize(false);
  settings.setAutoSerialize(false);
  // The second call with the same value sends no signal.
  EXPECT_EQ(automatic.count(), 1);
  settings.setPositionType(Settings::None);
  settings.setPixelError(7.0f);
  settings.setCameraFoV(33.0f);
  // Three changes were made in memory, and none reached the file while automatic writing was off.
  EXPECT_EQ(read(), written);
  settings.setAutoSerialize(true);
  EXPECT_EQ(automatic.count(), 2);
  EXPECT_EQ(read(), written) << "switching back on writes nothing either";
  // An explicit serialize() is needed to store what was changed in the meantime.
  settings.serialize();
  EXPECT_NE(read(), written);
  EXPECT_NE(read(), initial);

  // Reading switches the automatic writes off for its own time only.
  automatic.clear();
  settings.deserialize();
  // One signal for switching off and one for switching back on. The writes pause so that taking
  // over values from the file does not write that file again.
  EXPECT_EQ(automatic.count(), 2);
  EXPECT_TRUE(settings.autoSerialize());
  settings.setAutoSerialize(false);
  automatic.clear();
  settings.deserialize();
  // If automatic writing was off before, there is nothing to switch, and it must stay off
  // afterwards.
  EXPECT_EQ(automatic.count(), 0);
  EXPECT_FALSE(settings.autoSerialize());
}

TEST_F(SettingsTest, DetachedNothingIsWrittenAndAMissingFileChangesNoValue) {
  fs::remove(file());
  Settings settings;
  settings.setPositionDigits(9);
  settings.serialize();
  settings.deserialize();
  // deserialize() finds no file here, and that must not set the digits back to 3.
  EXPECT_EQ(settings.positionDigits(), 9);
  EXPECT_FALSE(fs::exists(file()));
}

TEST(Settings, AnEngineWithoutARendererReadsAsDetachedAndWritesNothing) {
  bridgetest::BridgeTestEnvironment env;
  const fs::path file = env.dataPath() / "settings.cfg";
  // No stand-in pixel error may replace the stored one.
  const std::string stored = fileText(Stored{"true", "2.5", "LatLon_D", "3", "Camera"},
                                      "{00000000-0000-4000-8000-000000000002}");
  std::ofstream(file.string(), std::ios::binary) << stored;
  FakeEngine broken(env.dir().path());
  // Refused before start(), so the engine comes up without a renderer.
  broken.refuse("KorvaneRendererAPI");
  broken.start();
  Settings settings;
  settings.attach(broken.application().get());
  // attached() speaks of the application only; that it is true does not mean a renderer can be
  // reached.
  EXPECT_TRUE(settings.attached());
  EXPECT_EQ(settings.pixelError(), 1.0f);
  EXPECT_EQ(settings.cameraFoV(), 60.0f);
  settings.setPixelError(3.0f);
  settings.setCameraFoV(40.0f);
  // Changes the value in memory alone. The file keeps its 3, which the following deserialize()
  // brings back.
  settings.setPositionDigits(4);
  settings.deserialize();
  EXPECT_EQ(settings.positionDigits(), 3);
  settings.serialize();
  // Holds after three setters with automatic writing on and an explicit serialize().
  EXPECT_EQ(testsupport::readFile(file), stored);
  settings.detach();
}

TEST_F(SettingsTest, AWriteThatFailsHalfwayLeavesThePreviousFileWhole) {
  const std::string stored = fileText(Stored(), "{00000000-0000-4000-8000-000000000003}");
  write(stored);
  Settings settings;
  settings.attach(application());
  // Files may grow to 100 bytes only: the new file breaks off midway.
  std::signal(SIGXFSZ, SIG_IGN);
  // As SIGXFSZ is ignored, the write reports an error instead of ending the process. Only the soft
  // limit is lowered, so it can be raised again, and it holds for every file this process writes
  // in between.
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit small = previous;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The setter writes by itself, and the file, well over 100 bytes, cannot be completed.
  settings.setPositionDigits(4);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  // The failed write does not undo the change; the setting and the file differ until a later write
  // succeeds.
  EXPECT_EQ(settings.positionDigits(), 4);
  EXPECT_EQ(read(), stored);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(env.dataPath()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"settings.cfg"});
  // Said where the setting was changed, until a write succeeds.
  EXPECT_NE(settings.saveError(), QString());

  QSignalSpy said(&settings, &Settings::saveErrorChanged);
  // No value has to change for a new attempt: serialize() writes the pending 4 and clears the
  // message, which gives one signal.
  settings.serialize();
  EXPECT_EQ(settings.saveError(), QString());
  EXPECT_EQ(said.count(), 1);
  Stored now;
  now.digits = "4";
  EXPECT_EQ(read(), fileText(now, settings.clientId()));
}

TEST_F(SettingsTest, QmlNamesTheEnumButCannotCreateTheType) {
  QQmlEngine qml;
  auto refused = bridgetest::createQml(qml, "Settings {}");
  // The type is known to QML for its enum only, so an attempt to create one gives no object and an
  // error text.
  EXPECT_FALSE(refused.object);
  EXPECT_TRUE(refused.errors.contains("type not available for QML instantiation")) << refused.errors.toStdString();

  auto made = bridgetest::createQml(qml, "QtObject { property int none: Settings.None; property int camera: "
                                         "Settings.Camera; property int cursor: Settings.Cursor }");
  ASSERT_TRUE(made.object) << made.errors.toStdString();
  // QML code and bindings see these numbers, so the order of the enumerators is part of the
  // interface. The file stores names instead and does not accept numbers.
  EXPECT_EQ(made.object->property("none").toInt(), 0);
  EXPECT_EQ(made.object->property("camera").toInt(), 1);
  EXPECT_EQ(made.object->property("cursor").toInt(), 2);

  // The format property takes the enum's numbers as QML writes them.
  Settings settings;
  // Only the property conversion is of interest here, so the object stays detached and writes
  // nothing.
  settings.setAutoSerialize(false);
  EXPECT_TRUE(settings.setProperty("positionFormat", 2));
  EXPECT_EQ(settings.positionFormat(), GeoCoordinateString::LatLon_DMS);
  // Read back as a plain number too, the form in which a QML comparison would use it.
  EXPECT_EQ(settings.property("positionFormat").toInt(), 2);
  EXPECT_TRUE(settings.setProperty("positionType", 2));
  EXPECT_EQ(settings.positionType(), Settings::Cursor);
}
