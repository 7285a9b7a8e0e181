// Session files as the bridge's sessions save them.

#include "Seeds.h"

#include "app/common/GlobalConfig.h"
#include "bridge/core/Session.h"

#include <boost/filesystem/operations.hpp>

namespace seeds {

// Saves sessions with Session itself and reads the files back as seeds. Because save is given just
// a name, the global applicationDataPath points at a temporary folder during the loop. The old
// path is put back afterwards.
void sessionSeeds(SeedSet& seeds) {
  WorkFolder work;
  const std::string previous = GlobalConfig::instance()->applicationDataPath;
  GlobalConfig::instance()->applicationDataPath = work.path().string();
  boost::filesystem::create_directories(work.path() / "sessions");
  struct Saved {
    const char* name;
    const char* displayName;
    int parts;
  };
  // parts is how many parts get appended: 0 none, 1 geoCoordinate, 2 tracks after it.
  const Saved saved[] = {{"empty", "", 0}, {"parts", "Mission 3", 2}, {"entities", "a & <b> \xC3\xA4\"'", 1}};
  for (const Saved& s : saved) {
    qmlbridge::Session session;
    qmlbridge::SessionData geo(QStringLiteral("geoCoordinate"), nullptr);
    qmlbridge::SessionData tracks(QStringLiteral("tracks"), nullptr);
    if (s.parts > 0)
      session.appendPart(&geo);
    if (s.parts > 1)
      session.appendPart(&tracks);
    session.setDisplayName(QString::fromUtf8(s.displayName));
    // A fixed date keeps the saved date from following the clock.
    session.setDate(QDateTime(QDate(2016, 3, 14), QTime(9, 26, 53)));
    session.save(QString::fromUtf8(s.name));
    seeds.add("session_file", s.name, readFile(work / (std::string("sessions/") + s.name + ".session")));
  }
  GlobalConfig::instance()->applicationDataPath = previous;
}

} // namespace seeds
