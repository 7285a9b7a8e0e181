// The real program on the sample region under Xvfb against the loopback
// community and live-tracking services: a user logs in through the viewer's
// community, switches live tracking on, sees another member's position as a
// marker on the terrain, ends the group's session (whose tracks are stored),
// and logs out; neither the password nor the session's secrets reach a log.

#include "ProgramFixture.h"

#include "tests/fakes/CommunityServer.h"
#include "tests/fakes/LiveTrackingServer.h"
#include "tests/fakes/NodeStore.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <string>

namespace fs = boost::filesystem;
using programrun::Process;
using programrun::kSample;
using testsupport::readFile;

namespace {

const fakes::FakeMembership kOwner{true, true, true, "2016-03-12 14:30:05"};
const fakes::FakeMembership kMember{true, false, false, "2016-03-12 14:30:05"};

std::string utcNow(int secondsAgo) {
  const std::time_t t = std::time(nullptr) - secondsAgo;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Pixels that changed from `before` to `after` into the hue of `colour`
// (the marker's disc and the member's live track are shaded and blended),
// and the box around them.
struct NewPixels {
  long count = 0;
  QRect box;
};

NewPixels newPixels(const QImage& before, const QImage& after, const QColor& colour) {
  const auto near = [&](const QColor& c) {
    const int hue = c.hsvHue(), wanted = colour.hsvHue();
    const int apart = std::min(std::abs(hue - wanted), 360 - std::abs(hue - wanted));
    return hue >= 0 && apart <= 20 && c.hsvSaturation() > 120 && c.value() > 120;
  };
  NewPixels found;
  for (int y = 0; y < after.height() && y < before.height(); ++y)
    for (int x = 0; x < after.width() && x < before.width(); ++x)
      if (near(after.pixelColor(x, y)) && !near(before.pixelColor(x, y))) {
        ++found.count;
        found.box |= QRect(x, y, 1, 1);
      }
  return found;
}

long newPixelsOf(const QImage& before, const QImage& after, const QColor& colour) {
  return newPixels(before, after, colour).count;
}

// The member, colour and group the viewer test logged for a live-tracking
// member: latitude, longitude and colour, or nothing.
std::smatch memberLine(const std::string& log, const std::string& name, const std::string& group) {
  static std::string text;
  text = log;
  std::smatch m;
  std::regex_search(text, m, std::regex("viewer test: live tracking member " + name +
                                        " at ([-0-9.]+) ([-0-9.]+) colour (#[0-9a-f]{6}) in group '" + group + "'"));
  return m;
}

class CommunityProgramTest : public programrun::ProgramFixture {
protected:
  CommunityProgramTest()
      : community("xlrest", [this](fakes::CommunityServer& s) { nodes.install(s); }),
        mlt([this](const std::string& token) { return community.tokenUid(token); }) {}

  void SetUp() override {
    ProgramFixture::SetUp();
    if (!ready())
      return;
    // The sample with our services in its configuration.
    for (const fs::directory_entry& entry : fs::directory_iterator(kSample))
      if (fs::is_regular_file(entry.path()))
        fs::copy_file(entry.path(), sample() / entry.path().filename());
    // Without its start region, and with the region index 1, the sample
    // starts at its summit place, the view the members' markers are judged
    // from.
    const std::string ini = std::regex_replace(readFile(kSample / "korvane-sample.ini"),
                                               std::regex("DEFAULT_REGION *=[^\n]*\n"), "") +
                            "\n[SERVER_COMMUNICATION]\nCOMMUNITY_HOST = " +
                            community.baseUrl() + "\nMLT_HOST = " + mlt.hostAndPort() + "\n";
    m_env.dir().write("sample/korvane-sample.ini", ini);
  }
  fs::path sample() const {
    fs::create_directories(m_env.dir() / "sample");
    return m_env.dir() / "sample";
  }
  std::string logs() const { return log() + readFile(data() / "err.log"); }
  bool has(const std::string& text) const { return log().find(text) != std::string::npos; }

  fakes::NodeStore nodes;
  fakes::CommunityServer community;
  fakes::LiveTrackingServer mlt;
};

TEST_F(CommunityProgramTest, LogInLiveTrackingShowsAMembersMarkerThenLogOut) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  const std::string password = "Gr4t-und-Firn";
  community.addUser({7, "ann", password, "ann@example.org", "Ann", "Lee", false});
  community.addUser({8, "bob", "bobpass", "bob@example.org", "", "", false});
  fakes::FakeGroup group;
  group.gid = 31;
  group.name = "Bergfreunde";
  group.members = {{7, kOwner}, {8, kMember}};
  mlt.putGroup(group);
  // Bob walks down from the summit to the plain in front of the start view.
  mlt.addPosition(31, {8, utcNow(20), "", 37.5775, -105.4856, 4372.0});
  mlt.addPosition(31, {8, utcNow(10), "", 37.50, -105.50, 2500.0});

  const fs::path without = m_env.dir() / "without.png", with = m_env.dir() / "with.png",
                 last = m_env.dir() / "last.png";
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS", "wait:1500,login:ann:" + password + ",grab:" + without.string() +
                                                     ",livetracking:on,wait:1500,grab:" + with.string() +
                                                     ",livetracking:end,livetracking:off,logout");
  m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", last.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  serveUpdateStatus();
  Process korvane(KORVANE_PROGRAM,
                  {"--configuration-file", (m_env.dir() / "sample/korvane-sample.ini").string(), "--region-index", "1"},
                  start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed " + last.string(), 180000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();

  // Logged in through the community, with the service's user id.
  EXPECT_TRUE(has("viewer test: logged in as ann, user id 7")) << log();
  EXPECT_GE(community.hits("/xlrest/user/login.json"), 1u);

  // Bob's position came from the live-tracking service and shows.
  const std::smatch found = [&] {
    std::smatch m;
    static std::string text;
    text = log();
    std::regex_search(text, m, std::regex("viewer test: live tracking member bob at ([-0-9.]+) ([-0-9.]+) colour "
                                          "(#[0-9a-f]{6}) in group 'Bergfreunde'"));
    return m;
  }();
  ASSERT_EQ(found.size(), 4u) << log();
  EXPECT_NEAR(std::stod(found[1]), 37.50, 1e-4);
  EXPECT_NEAR(std::stod(found[2]), -105.50, 1e-4);
  const QColor colour(QString::fromStdString(found[3]));
  ASSERT_TRUE(colour.isValid());
  const QImage before(QString::fromStdString(without.string()));
  const QImage after(QString::fromStdString(with.string()));
  ASSERT_FALSE(before.isNull());
  ASSERT_FALSE(after.isNull());
  EXPECT_GE(newPixelsOf(before, after, colour), 20) << "no marker in bob's colour " << found[3].str();

  // The session ended: its tracks are stored and listed.
  const std::smatch sessions = [&] {
    std::smatch m;
    static std::string text;
    text = log();
    std::regex_search(text, m, std::regex("viewer test: live tracking sessions ([0-9]+) with ([0-9]+) tracks"));
    return m;
  }();
  ASSERT_EQ(sessions.size(), 3u) << log();
  EXPECT_EQ(sessions[1].str(), "1");
  EXPECT_GE(std::stoi(sessions[2]), 1);

  EXPECT_TRUE(has("viewer test: live tracking off")) << log();
  EXPECT_TRUE(has("viewer test: logged out")) << log();

  // No secret of the account in any log: the password, the session cookie
  // and the CSRF tokens the services saw.
  std::set<std::string> secrets{password};
  const std::regex cookie(community.sessionName() + "=([^;\\s]+)"), token("csrf[0-9a-f]+");
  for (const testsupport::RecordedRequest& request : community.requests()) {
    std::smatch m;
    const std::string header = request.header("Cookie");
    if (std::regex_search(header, m, cookie))
      secrets.insert(m[1]);
    if (!request.header("X-CSRF-Token").empty())
      secrets.insert(request.header("X-CSRF-Token"));
  }
  for (const char* path : {"/rpc/groups", "/rpc/group", "/rpc/positions"})
    for (const std::string& body : mlt.bodies(path))
      for (std::sregex_iterator it(body.begin(), body.end(), token), end; it != end; ++it)
        secrets.insert(it->str());
  EXPECT_GE(secrets.size(), 3u) << "the services saw no session";
  const std::string written = logs();
  for (const std::string& secret : secrets)
    EXPECT_EQ(written.find(secret), std::string::npos) << "the log holds '" << secret << "'";
}

TEST_F(CommunityProgramTest, AMembersMarkerAndNameLabelShowOnAPeakAndHideTogether) {
  m_env.setVariable("QSG_RENDER_LOOP", std::string("basic"));
  // A long name: its label is far wider than any marker.
  const std::string name = "Kathrin-vom-Gipfelkreuz";
  community.addUser({7, "ann", "annpass", "ann@example.org", "Ann", "Lee", false});
  community.addUser({8, name, "kathpass", "kathrin@example.org", "", "", false});
  fakes::FakeGroup group;
  group.gid = 32;
  group.name = "Gipfeltreffen";
  group.members = {{7, kOwner}, {8, kMember}};
  mlt.putGroup(group);
  // On Blanca Peak at its surveyed height; the sample's coarser ground model
  // puts the point on the far slope of a lower summit, seen from the start view.
  mlt.addPosition(32, {8, utcNow(10), "", 37.5775, -105.4856, 4372.0});

  const fs::path without = m_env.dir() / "without.png", with = m_env.dir() / "with.png",
                 hidden = m_env.dir() / "hidden.png", last = m_env.dir() / "last.png";
  m_env.setVariable("KORVANE_TEST_VIEWER_STEPS",
                    "wait:1500,login:ann:annpass,grab:" + without.string() + ",livetracking:on,wait:1500,grab:" +
                        with.string() + ",livetracking:markers-off,wait:1500,grab:" + hidden.string() +
                        ",livetracking:off,logout");
  m_env.setVariable("KORVANE_TEST_VIEWER_GRAB", last.string());
  m_env.setVariable("KORVANE_TEST_VIEWER_CLOSE", std::string("1"));
  serveUpdateStatus();
  Process korvane(KORVANE_PROGRAM,
                  {"--configuration-file", (m_env.dir() / "sample/korvane-sample.ini").string(), "--region-index", "1"},
                  start());
  ASSERT_TRUE(programrun::waitForText(data() / "out.log", "viewer test: grabbed " + last.string(), 180000)) << viewerReport();
  EXPECT_EQ(korvane.wait(), 0) << log();

  const std::smatch found = memberLine(log(), name, "Gipfeltreffen");
  ASSERT_EQ(found.size(), 4u) << log();
  EXPECT_NEAR(std::stod(found[1]), 37.5775, 1e-4);
  const QColor colour(QString::fromStdString(found[3]));
  ASSERT_TRUE(colour.isValid());
  const QImage before(QString::fromStdString(without.string()));
  const QImage after(QString::fromStdString(with.string()));
  const QImage gone(QString::fromStdString(hidden.string()));
  ASSERT_FALSE(before.isNull() || after.isNull() || gone.isNull());

  // The marker on the summit and the member's name above it, in the
  // member's colour.
  const NewPixels shown = newPixels(before, after, colour);
  EXPECT_GE(shown.count, 60) << "nothing in the member's colour " << found[3].str();
  // A marker is a few pixels across; the name runs far wider.
  EXPECT_GE(shown.box.width(), 70) << "no name label at the marker: " << shown.box.width() << " px wide";
  // Hiding the marker takes its label along.
  EXPECT_TRUE(has("viewer test: live tracking markers hidden: 1")) << log();
  EXPECT_LE(newPixelsOf(before, gone, colour), 2);
}

} // namespace
