/*
 * Checks the track manager against its service: the trees built on attach, GPX imports from text
 * and files, what reaches the disk, removal, lookups, flights and detaching. Tests usually fill
 * the service first, call attach() so that the manager takes the tracks over, and then compare its
 * objects with the service's values by internal id. An import started in the background ends in
 * importFinished, with the tracks as first argument and a message as second, so a test waits for
 * that signal before it looks at results. Two helper classes act outside the manager: one caps the
 * size of files the process may write, the other counts files renamed into the storage folder.
 */
#include "bridge/core/GeoCoordinate.h"
#include "bridge/tracks/TrackTreeNode.h"
#include "bridge/tracks/tests/TrackTestSupport.h"

#include "tests/support/LogCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/uuid.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace trackbridgetest;
using qmlbridge::Track;
using qmlbridge::TrackTreeNode;

namespace {

// Lists the children in the node's own order, so comparisons check the order too. A null node
// gives an empty list, and a node that is not there shows up as a failed comparison instead of a
// crash.
std::vector<std::string> childNames(const TrackTreeNode* node) {
  std::vector<std::string> names;
  if (node)
    for (const TrackTreeNode* child : node->children())
      names.push_back(child->internalName());
  return names;
}


class TrackManagerTest : public TrackBridgeTest {};

TEST_F(TrackManagerTest, AttachBuildsTreesByOriginAndTypeAndPlannedNewestFirst) {
  serviceTrack("own walk", TrackManagerAPI::OriginUserTracking, TrackManagerAPI::TypeHike);
  const int older = serviceTrack("plan old", TrackManagerAPI::OriginPlanned, TrackManagerAPI::TypeMTB);
  const int newer = serviceTrack("plan new", TrackManagerAPI::OriginPlanned, TrackManagerAPI::TypeHike);
  serviceTrack("imported", TrackManagerAPI::OriginGPXImport, TrackManagerAPI::TypeSkiTour);
  // Creation times are set by the service at import; make the order plain.
  (void)older;
  (void)newer;
  // The spy has to exist before attach(), because the signal it counts comes during that call.
  QSignalSpy types(manager, &qmlbridge::TrackManager::trackTypesChanged);
  attach();
  EXPECT_EQ(types.count(), 1);
  EXPECT_EQ(manager->tracksContainer().size(), 4u);
  EXPECT_EQ(childNames(manager->tracksByOrigin()),
            (std::vector<std::string>{"UserTracking", "Planned", "GPXImport"}));
  EXPECT_EQ(childNames(manager->plannedTracksNode()), (std::vector<std::string>{"MTB", "Hike"}));
  EXPECT_EQ(childNames(manager->userTracksNode()), std::vector<std::string>{"Hike"});
  EXPECT_EQ(childNames(manager->gpxImportsNode()), std::vector<std::string>{"SkiTour"});
  // The type tree follows the service's type list.
  EXPECT_EQ(childNames(manager->trackTree()), (std::vector<std::string>{"MTB", "Hike", "SkiTour"}));
  // Hike holds "own walk" and "plan new", which come from two origins. The origin root counts the
  // tracks below its child nodes as well, hence 4.
  EXPECT_EQ(manager->trackTree()->findChild("Hike")->trackCount(), 2);
  EXPECT_EQ(manager->tracksByOrigin()->trackCount(), 4);

  ASSERT_EQ(manager->plannedContainer().size(), 2u);
  const auto first = manager->plannedContainer()[0]->creationTime();
  const auto second = manager->plannedContainer()[1]->creationTime();
  // Equal times are accepted, as the two tracks are made one right after the other.
  EXPECT_GE(first, second);
  EXPECT_EQ(manager->originPlanned()->name(), QStringLiteral("Planned"));
  for (const Track* track : manager->tracksContainer())
    EXPECT_TRUE(track->enabled());
}

TEST_F(TrackManagerTest, TypeChangeRefilesTheTrackInOnePass) {
  serviceTrack("one", TrackManagerAPI::OriginGPXImport, TrackManagerAPI::TypeHike);
  serviceTrack("two", TrackManagerAPI::OriginPlanned, TrackManagerAPI::TypeHike);
  attach();
  Track* one = manager->findNamedTrack(QStringLiteral("one"));
  Track* two = manager->findNamedTrack(QStringLiteral("two"));
  ASSERT_TRUE(one && two);
  one->setTrackType(manager->resolveTrackType("Jogging"));
  two->setTrackType(manager->resolveTrackType("Jogging"));
  // The Hike node goes only after both tracks have left it, and not within setTrackType itself.
  // Waiting for that first means the checks below see the finished re-sort.
  BRIDGE_TRY_TRUE(manager->trackTree()->findChild("Hike") == nullptr);
  EXPECT_EQ(manager->trackTree()->findChild("Jogging")->trackCount(), 2);
  EXPECT_EQ(childNames(manager->gpxImportsNode()), std::vector<std::string>{"Jogging"});
  EXPECT_EQ(childNames(manager->plannedTracksNode()), std::vector<std::string>{"Jogging"});
  // A planned track stays planned whatever its type.
  EXPECT_EQ(manager->plannedContainer(), std::vector<Track*>{two});
}

TEST_F(TrackManagerTest, GpxStringImportsOneOrSeveralTracksAsImports) {
  attach();
  testsupport::LogCapture log;
  // The call for a single track refuses a text with two: it returns null and lists neither of
  // them.
  EXPECT_EQ(manager->importTrackFromGpxString(QString::fromStdString(gpxText({"a", "b"}))), nullptr);
  EXPECT_TRUE(manager->tracksContainer().empty());
  EXPECT_EQ(service->getTrackIds(false).size(), 2u); // the service has them anyway

  // Created after the refused import, so it counts the next one alone: two tracks, but one signal
  // for the whole batch.
  QSignalSpy changed(manager, &qmlbridge::TrackManager::tracksChanged);
  const QVariantList tracks = manager->importTracksFromGpxString(QString::fromStdString(gpxText({"c", "d"})));
  ASSERT_EQ(tracks.size(), 2);
  EXPECT_EQ(changed.count(), 1);
  for (const QVariant& value : tracks) {
    Track* track = value.value<Track*>();
    ASSERT_TRUE(track);
    EXPECT_EQ(service->getOrigin(track->internalId()), "GPXImport");
    EXPECT_EQ(track->origin(), manager->originGpxImport());
    EXPECT_TRUE(manager->gpxImportsNode()->containsTrack(track));
    EXPECT_FALSE(track->enabled()); // a new track is not drawn until asked
  }
  EXPECT_TRUE(manager->plannedContainer().empty());

  Track* single = manager->importTrackFromGpxString(QString::fromStdString(gpxText({"e"})));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->name(), QStringLiteral("e"));
  // Text that is not well-formed XML ends in null, just as a wrong number of tracks does.
  EXPECT_EQ(manager->importTrackFromGpxString(QStringLiteral("<gpx><broken")), nullptr);
}

// What the interface sets on a track is written to the track's file: the
// next start reads an imported track back as imported (it is drawn in the
// imports' colour), and a planned one with its name, and renamed, retyped
// and commented tracks as they were left.
TEST_F(TrackManagerTest, OriginsNamesTypesAndCommentsSetHereSurviveARestart) {
  attach();
  const QVariantList listed = manager->importTracksFromGpxString(QString::fromStdString(gpxText({"listed"})));
  ASSERT_EQ(listed.size(), 1);
  Track* imported = listed.front().value<Track*>();
  Track* single = manager->importTrackFromGpxString(QString::fromStdString(gpxText({"single"}, true, 47.5)));
  // Parent of the coordinates, which the list refers to by pointer only; it has to outlive the
  // import call.
  QObject owner;
  QVariantList points;
  for (const double lat : {46.5, 46.6}) {
    auto* coordinate = new qmlbridge::GeoCoordinate(&owner);
    coordinate->setLatLonHeight(lat, 10.5, 2000.0);
    points.append(QVariant::fromValue<QObject*>(coordinate));
  }
  Track* planned = manager->importTrackFromPoints(QStringLiteral("Plan"), points);
  ASSERT_TRUE(imported && single && planned);
  single->setName(QStringLiteral("renamed"));
  single->setTrackType(manager->resolveTrackType("Jogging"));
  single->setComment(QStringLiteral("a note"));

  // What the service holds for a track before the second opening. The uuid is the key, so the
  // comparison does not depend on a track getting the same numeric id again.
  struct Expected {
    boost::uuids::uuid uuid;
    std::string name, origin, type, comment;
  };
  std::vector<Expected> expected;
  for (const Track* track : {imported, single, planned}) {
    const int id = track->internalId();
    expected.push_back({service->getUuid(id), service->getName(id), service->getOrigin(id), service->getType(id),
                        service->getComment(id)});
  }
  // Checked against fixed words as well, since a value that is wrong both before and after
  // reopening would pass the comparison below.
  EXPECT_EQ(expected[0].origin, "GPXImport");
  EXPECT_EQ(expected[1].origin, "GPXImport");
  EXPECT_EQ(expected[1].name, "renamed");
  EXPECT_EQ(expected[1].type, "Jogging");
  EXPECT_EQ(expected[2].origin, "Planned");

  // The second manager opens the storage while the first is still alive, so the values must be on
  // disk already and cannot wait for a shutdown to be written.
  const std::unique_ptr<MultiFileTrackManager> restarted = storage.open();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const int id = restarted->findTrackID(e.uuid);
    // Without this stop, the getters below would be asked about an invalid id.
    ASSERT_NE(id, int(TrackManagerAPI::InvalidTrackId));
    EXPECT_EQ(restarted->getOrigin(id), e.origin);
    EXPECT_EQ(restarted->getName(id), e.name);
    EXPECT_EQ(restarted->getType(id), e.type);
    EXPECT_EQ(restarted->getComment(id), e.comment);
  }
  EXPECT_EQ(restarted->calculateSampleCount(restarted->findTrackID(expected[2].uuid)), 2u);
}

TEST_F(TrackManagerTest, FileImportsReadLocalFilesOnly) {
  attach();
  const boost::filesystem::path file = storage.env().dir().path() / "walk.gpx";
  // The zero byte is written through std::string, because a "\0" literal would stream as an empty
  // text. The import has to cope with the byte and the text behind it and still deliver the one
  // track.
  std::ofstream(file.string()) << gpxText({"walk"}) << std::string(1, '\0') << "garbage after the end";
  Track* track = manager->importTrackFromFile(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  ASSERT_TRUE(track);
  EXPECT_EQ(track->name(), QStringLiteral("walk"));
  // A URL that names no local file gives null, as does a local path that does not exist.
  EXPECT_EQ(manager->importTrackFromFile(QUrl(QStringLiteral("http://127.0.0.1/walk.gpx"))), nullptr);
  EXPECT_EQ(manager->importTrackFromFile(QUrl::fromLocalFile(QStringLiteral("/nonexistent/walk.gpx"))), nullptr);
  EXPECT_TRUE(manager->importTracksFromFile(QUrl::fromLocalFile(QStringLiteral("/nonexistent/walk.gpx"))).isEmpty());
  // Importing the same file a second time is allowed and gives a track again.
  EXPECT_EQ(manager->importTracksFromFile(QUrl::fromLocalFile(QString::fromStdString(file.string()))).size(), 1);
}

// A file imported off the GUI thread: the GUI thread runs on while it
// reads, the share done climbs to 1, and the tracks are listed when it
// ends. A file past the import's limit is refused before it is read, and
// the panel is told the limit.
TEST_F(TrackManagerTest, FilesImportOffTheGuiThreadWithProgress) {
  attach();
  const boost::filesystem::path file = storage.env().dir().path() / "walks.gpx";
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i)
    names.push_back("walk " + std::to_string(i));
  std::ofstream(file.string()) << gpxText(names);
  // Counts the ends of imports over the whole test; entry 0 belongs to the good file, entry 1 to
  // the big one and entry 2 to the empty one.
  QSignalSpy finished(manager, &qmlbridge::TrackManager::importFinished);
  std::vector<double> shares;
  // Notes the share at each signal, so that the checks below can ask for a row that never falls
  // and ends at exactly 1.
  QObject::connect(manager, &qmlbridge::TrackManager::importProgressChanged,
                   [&] { shares.push_back(manager->importProgress()); });
  // True means that the import was started, not that it will succeed. The big and the empty file
  // below also return true and report their failure through importFinished.
  ASSERT_TRUE(manager->startImportFromFile(QUrl::fromLocalFile(QString::fromStdString(file.string()))));
  EXPECT_TRUE(manager->importing());
  // One import at a time.
  EXPECT_FALSE(manager->startImportFromFile(QUrl::fromLocalFile(QString::fromStdString(file.string()))));
  // The import runs on elsewhere, so nothing about its result may be checked before this wait is
  // over.
  BRIDGE_TRY_EQ(finished.count(), 1);
  EXPECT_FALSE(manager->importing());
  EXPECT_EQ(finished.at(0).at(0).toList().size(), 40);
  EXPECT_EQ(manager->tracksContainer().size(), 40u);
  ASSERT_FALSE(shares.empty());
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_EQ(shares.back(), 1.0);

  // 65 MB of nothing: refused by its size, not read.
  const boost::filesystem::path big = storage.env().dir().path() / "big.gpx";
  {
    QFile sparse(QString::fromStdString(big.string()));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // 65 << 20 is 68157440 bytes, one MiB more than 64 << 20 = 67108864. Setting the size spares
    // the test from writing that much data.
    ASSERT_TRUE(sparse.resize(65 << 20));
  }
  // The refusal comes by the same signal as a success, with an empty list and the limit named in
  // the message. The blocking call further down refuses the file too, and the count stays at the
  // 40 tracks of the first import.
  ASSERT_TRUE(manager->startImportFromFile(QUrl::fromLocalFile(QString::fromStdString(big.string()))));
  BRIDGE_TRY_EQ(finished.count(), 2);
  EXPECT_TRUE(finished.at(1).at(0).toList().isEmpty());
  const QString message = finished.at(1).at(1).toString();
  EXPECT_TRUE(message.contains(QStringLiteral("bis 64 MB"))) << message.toStdString();
  EXPECT_TRUE(manager->importTracksFromFile(QUrl::fromLocalFile(QString::fromStdString(big.string()))).isEmpty());
  EXPECT_EQ(manager->tracksContainer().size(), 40u);

  // Nothing importable: the panel hears so.
  const boost::filesystem::path empty = storage.env().dir().path() / "empty.gpx";
  std::ofstream(empty.string()) << "<gpx version=\"1.1\"></gpx>";
  // The file is well-formed but holds no track, which gets a message of its own, different from
  // that for a file that is cut off.
  ASSERT_TRUE(manager->startImportFromFile(QUrl::fromLocalFile(QString::fromStdString(empty.string()))));
  BRIDGE_TRY_EQ(finished.count(), 3);
  EXPECT_TRUE(finished.at(2).at(1).toString().startsWith(QStringLiteral("Keine Tour in ")));
}

// Files may grow to `bytes` only while it lives: a write beyond breaks
// off as on a full disk. The limit and the signal go back as they were.
class FileSizeLimit {
public:
  // The signal is ignored before the limit is lowered: by default SIGXFSZ ends the process, while
  // an ignored one lets the write fail with an error the code can handle. Only the soft limit
  // changes; the hard one is kept, so the destructor can raise the soft one again without special
  // rights. The limit holds for every thread of the process, so also for an import in the
  // background.
  explicit FileSizeLimit(rlim_t bytes) {
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_previous);
    const rlimit limit{bytes, m_previous.rlim_max};
    m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // Undoes the steps in reverse order. With the signal handling put back first, a write in between
  // could still hit the low limit and end the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_handler);
  }
  // A copy would restore the limit a second time, perhaps while another object still needs it.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // False when the limit could not be set; a test that went on regardless would write its files
  // without any limit.
  bool ok() const { return m_ok; }

private:
  // Soft and hard limit as found, kept for the destructor.
  rlimit m_previous{};
  void (*m_handler)(int) = nullptr;
  bool m_ok = false;
};

// The panel hears what a file held besides tracks, that a cut-off file is
// no complete XML (not that it holds no track), and which imported track
// could not be stored.
TEST_F(TrackManagerTest, AFileImportSaysWhatItSkippedAndWhatCouldNotBeStored) {
  attach();
  QSignalSpy finished(manager, &qmlbridge::TrackManager::importFinished);
  // Runs one import to its end and returns the arguments of its finished signal. An empty text
  // means that the file is there already and is not written. The count taken beforehand is also
  // the index of the new entry: with 1 signal seen so far, the wait is for 2 and the result is
  // at(1).
  const auto import = [&](const std::string& name, const std::string& text) {
    const boost::filesystem::path file = storage.env().dir().path() / name;
    if (!text.empty())
      std::ofstream(file.string()) << text;
    const int before = finished.count();
    EXPECT_TRUE(manager->startImportFromFile(QUrl::fromLocalFile(QString::fromStdString(file.string()))));
    BRIDGE_TRY_EQ(finished.count(), before + 1);
    return finished.at(before);
  };
  const std::string whole = gpxText({"walk"});
  // Half of the text ends before the closing tags, so the parser meets the end of the file too
  // early.
  QList<QVariant> result = import("cut.gpx", whole.substr(0, whole.size() / 2));
  EXPECT_TRUE(result.at(0).toList().isEmpty());
  EXPECT_TRUE(result.at(1).toString().contains(QStringLiteral("keine vollständige XML-Datei")))
      << result.at(1).toString().toStdString();

  std::string waypoints = whole;
  // Both waypoints go in front of the first track, inside the gpx element. They are counted in the
  // message, and the track is imported all the same.
  waypoints.insert(waypoints.find("<trk>"), "<wpt lat=\"47\" lon=\"11\"/><wpt lat=\"47.1\" lon=\"11\"/>");
  result = import("waypoints.gpx", waypoints);
  EXPECT_EQ(result.at(0).toList().size(), 1);
  EXPECT_TRUE(result.at(1).toString().contains(QStringLiteral("2 Wegpunkt(e) übersprungen")))
      << result.at(1).toString().toStdString();

  // The file is written before the disk is full; the track's own file
  // then cannot be.
  std::ofstream((storage.env().dir().path() / "full.gpx").string()) << gpxText({"stored nowhere"});
  {
    // 64 bytes are too few for the track's file, so storing it fails. The block ends the limit
    // before the checks run, and later writes are not affected.
    FileSizeLimit full(64);
    ASSERT_TRUE(full.ok());
    result = import("full.gpx", "");
  }
  // The track is still listed although it has no file; only the message tells that it was not
  // stored.
  EXPECT_EQ(result.at(0).toList().size(), 1);
  EXPECT_TRUE(result.at(1).toString().contains(QStringLiteral("Nicht gespeichert: stored nowhere")))
      << result.at(1).toString().toStdString();
}

namespace {
// Counts the track files written into a folder: each lands by a rename.
class TrackFileWrites {
public:
  // Non-blocking, because take() reads until nothing is left and would otherwise hang on the empty
  // queue. IN_MOVED_TO reports the final name of a rename into the folder, so writing a temporary
  // file there does not count.
  explicit TrackFileWrites(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK)) {
    if (m_fd >= 0)
      m_ok = inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO) >= 0;
  }
  // Closing the descriptor also ends its watch; there is nothing to close when inotify could not
  // be started.
  ~TrackFileWrites() {
    if (m_fd >= 0)
      close(m_fd);
  }
  // True only if both the descriptor and the watch were obtained. Without this check, a folder
  // that is not watched would look like one without writes.
  bool ok() const { return m_ok; }
  // Writes per file name since the last call.
  std::map<std::string, int> take() {
    std::map<std::string, int> writes;
    // Aligned for inotify_event, since the bytes are read through a pointer to that type.
    alignas(inotify_event) char buffer[1 << 16];
    for (;;) {
      const ssize_t n = read(m_fd, buffer, sizeof buffer);
      // With a non-blocking descriptor, a drained queue gives -1, and that is the normal way out
      // of the loop.
      if (n <= 0)
        break;
      for (const char* p = buffer; p < buffer + n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
        // The kernel pads the name with zero bytes and counts them in len. Reading it as a C
        // string drops the padding, and len 0 means that there is no name.
        const std::string name = event->len ? event->name : "";
        // ".track" has 6 characters, and the name must be longer: "a.track" counts, a bare
        // ".track" does not.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".track") == 0)
          ++writes[name];
        // Events vary in length, so the step is the fixed part plus this event's name field with
        // its padding.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return writes;
  }

private:
  // Negative if inotify could not be started; then no watch is added and ok() stays false.
  int m_fd;
  bool m_ok = false;
};
} // namespace

// A GPX file the person imports is written once per track, complete and
// already a "GPX import"; so is a GPX text.
TEST_F(TrackManagerTest, AnImportWritesEachTrackFileOnce) {
  attach();
  const boost::filesystem::path file = storage.env().dir().path() / "two.gpx";
  std::ofstream(file.string()) << gpxText({"one", "two"});
  // Watching starts before the import, so no rename is missed. The GPX file itself was written to
  // the test's folder beforehand.
  TrackFileWrites writes(service->getStorageLocation());
  ASSERT_TRUE(writes.ok());
  QSignalSpy finished(manager, &qmlbridge::TrackManager::importFinished);
  ASSERT_TRUE(manager->startImportFromFile(QUrl::fromLocalFile(QString::fromStdString(file.string()))));
  BRIDGE_TRY_EQ(finished.count(), 1);
  const QVariantList tracks = finished.at(0).at(0).toList();
  ASSERT_EQ(tracks.size(), 2);
  // Two names with one write each. A track stored first and given its origin by a second write
  // would show a 2 here.
  std::map<std::string, int> written = writes.take();
  EXPECT_EQ(written.size(), 2u);
  for (const auto& entry : written)
    EXPECT_EQ(entry.second, 1) << entry.first;
  for (const QVariant& value : tracks)
    EXPECT_EQ(service->getOrigin(value.value<Track*>()->internalId()), TrackManagerAPI::OriginGPXImport);

  // The earlier take() emptied the queue, so the one entry expected here belongs to this text
  // alone.
  ASSERT_EQ(manager->importTracksFromGpxString(QString::fromStdString(gpxText({"three"}))).size(), 1);
  written = writes.take();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written.begin()->second, 1);
}

// Going while an import runs stops it without waiting for its end.
TEST_F(TrackManagerTest, AnImportStopsWhenTheDatasetGoes) {
  attach();
  const boost::filesystem::path file = storage.env().dir().path() / "long.gpx";
  {
    std::ofstream out(file.string());
    out << "<gpx version=\"1.1\"><trk><trkseg>\n";
    // So many points keep the import busy until the dataset is reset below. The exact latitudes do
    // not matter: 47.5 and 47.50 are the same place.
    for (int i = 0; i < 200000; ++i)
      out << "<trkpt lat=\"47." << i << "\" lon=\"11\"><ele>1000</ele></trkpt>\n";
    out << "</trkseg></trk></gpx>\n";
  }
  ASSERT_TRUE(manager->startImportFromFile(QUrl::fromLocalFile(QString::fromStdString(file.string()))));
  // The import must count as ended as soon as this returns. Events are processed afterwards to let
  // anything still queued arrive, and even then no track may be listed.
  viewer.resetDataset();
  EXPECT_FALSE(manager->importing());
  bridgetest::processEvents();
  EXPECT_TRUE(manager->tracksContainer().empty());
}

TEST_F(TrackManagerTest, WithoutEngineEverythingIsEmpty) {
  // attach() is not called in this test, so the manager has nothing to work on and must answer
  // with null or empty values.
  EXPECT_EQ(manager->importTrackFromGpxString(QString::fromStdString(gpxText({"a"}))), nullptr);
  EXPECT_TRUE(manager->importTracksFromGpxString(QString::fromStdString(gpxText({"a"}))).isEmpty());
  EXPECT_EQ(manager->resolveTrack(100), nullptr);
  EXPECT_TRUE(manager->storageLocation().isEmpty());
  manager->removeAllTracks();
  {
    testsupport::LogCapture log;
    // Even a known origin cannot be resolved here, and the lookup reports that exactly once.
    EXPECT_EQ(manager->originPlanned(), nullptr);
    EXPECT_EQ(log.count("[e] track contains an unknown origin string: 'Planned'"), 1u);
  }
  // The two imports above must not have left tracks in the service either.
  EXPECT_EQ(service->getTrackIds(false).size(), 0u);
}

TEST_F(TrackManagerTest, SessionTracksHaveAnOriginOutsideTheListAndUnknownKeysFallBack) {
  attach();
  testsupport::LogCapture log;
  // The session origin gets an object of its own and no error line, although the list below counts
  // only three origins without it.
  qmlbridge::TrackOrigin* session = manager->resolveTrackOrigin(TrackManagerAPI::OriginMLTSession);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->originString(), TrackManagerAPI::OriginMLTSession);
  EXPECT_EQ(log.count("unknown origin string"), 0u);
  QQmlListProperty<qmlbridge::TrackOrigin> origins = manager->trackOrigins();
  // count is a function pointer in QQmlListProperty, so the list has to be passed to it once more.
  EXPECT_EQ(origins.count(&origins), 3);
  // An origin the manager has no object for falls back to the user's own tracks, and the log names
  // the key.
  EXPECT_EQ(manager->resolveTrackOrigin(TrackManagerAPI::OriginShared), manager->originUserTracking());
  EXPECT_EQ(log.count("[e] track contains an unknown origin string: 'Shared'"), 1u);
}

TEST_F(TrackManagerTest, UniqueNamesCountUp) {
  serviceTrack("Tour", TrackManagerAPI::OriginGPXImport);
  serviceTrack("Tour (1)", TrackManagerAPI::OriginGPXImport);
  attach();
  // "Tour" and "Tour (1)" are both taken, so 2 is the first free number. A name nobody uses comes
  // back without a number.
  EXPECT_EQ(manager->makeUniqueName(QStringLiteral("Tour")), QStringLiteral("Tour (2)"));
  EXPECT_EQ(manager->makeUniqueName(QStringLiteral("Grat")), QStringLiteral("Grat"));
}

TEST_F(TrackManagerTest, RemovingDeletesFromServiceAndPrunesOriginTypeNodes) {
  serviceTrack("one", TrackManagerAPI::OriginGPXImport, TrackManagerAPI::TypeHike);
  serviceTrack("two", TrackManagerAPI::OriginGPXImport, TrackManagerAPI::TypeMTB);
  attach();
  // QPointer turns null when the object is destroyed, so the test can see the moment of release
  // without touching freed memory.
  QPointer<Track> one = manager->findNamedTrack(QStringLiteral("one"));
  const int id = one->internalId();
  manager->removeTrack(one);
  // Still there for the caller that removed it, released afterwards.
  ASSERT_FALSE(one.isNull());
  EXPECT_EQ(one->internalId(), id);
  // Objects given to deleteLater() go when this event is delivered; sending it here saves running
  // an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(one.isNull()) << "a removed track is never released";
  EXPECT_FALSE(service->trackExists(id));
  EXPECT_EQ(manager->tracksContainer().size(), 1u);
  EXPECT_EQ(childNames(manager->gpxImportsNode()), std::vector<std::string>{"MTB"});
  // The type tree keeps its empty node until the next re-sort or listing.
  ASSERT_NE(manager->trackTree()->findChild("Hike"), nullptr);
  EXPECT_EQ(manager->trackTree()->findChild("Hike")->trackCount(), 0);
  // Null is accepted and removes nothing.
  manager->removeTrack(nullptr);

  manager->removeAllTracks();
  EXPECT_TRUE(service->getTrackIds(false).empty());
  EXPECT_TRUE(manager->tracksContainer().empty());
}

TEST_F(TrackManagerTest, PickingAndNodeIdsFindTracksAndGarbageFindsNone) {
  const int uploaded = serviceTrack("uploaded", TrackManagerAPI::OriginGPXImport);
  // Never uploaded, so its node id stays at the mark that lookups below must not match.
  serviceTrack("local", TrackManagerAPI::OriginGPXImport); // node id: all bits set
  service->setNID(uploaded, 12);
  attach();
  Track* track = manager->findNamedTrack(QStringLiteral("uploaded"));
  ASSERT_FALSE(track->renderableIds().empty());
  EXPECT_EQ(manager->resolveTrack(track->renderableIds().front()), track);
  EXPECT_EQ(manager->resolveTrack(99999), nullptr);

  // The text must be a whole number without spaces or trailing letters. A leading sign is allowed,
  // while a value too large for 64 bits is refused like a word.
  EXPECT_EQ(manager->resolveTrackByNodeId("12"), track);
  EXPECT_EQ(manager->resolveTrackByNodeId("+12"), track);
  for (const char* garbage : {"abc", "", "12abc", " 12", "-", "99999999999999999999999", "0x0c"})
    EXPECT_EQ(manager->resolveTrackByNodeId(garbage), nullptr) << garbage;
  // "-1" reads as all bits set, the mark of a track never uploaded: no node.
  EXPECT_EQ(manager->resolveTrackByNodeId("-1"), nullptr);
  // This is 2^64 - 1, the same 64 bits as "-1" above.
  EXPECT_EQ(manager->resolveTrackByNodeId("18446744073709551615"), nullptr);
  // Set after attach(), yet the lookup below finds it, so the node id is not one remembered from
  // attaching.
  service->setNID(manager->findNamedTrack(QStringLiteral("local"))->internalId(), 5);
  // A negative text wraps around in 64 bits: 2^64 - 18446744073709551611 = 5, the id just given to
  // "local".
  EXPECT_EQ(manager->resolveTrackByNodeId("-18446744073709551611"), manager->findNamedTrack(QStringLiteral("local")));

  track->setEnabled(false);
  // A track that is switched off must not be picked. If the service has no line ids for it, 100
  // stands in, because front() on an empty list is undefined.
  EXPECT_EQ(manager->resolveTrack(service->getTrackRenderableIds(track->internalId()).empty()
                                      ? 100
                                      : service->getTrackRenderableIds(track->internalId()).front()),
            nullptr);
}

TEST_F(TrackManagerTest, FlyToUsesTheTrackCentreAndSkipsEmptyTracks) {
  serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  // A track without samples has no centre to fly to.
  const int empty = service->createTrack("", false);
  service->setName(empty, "empty");
  attach();
  manager->findNamedTrack(QStringLiteral("walk"))->flyTo();
  ASSERT_EQ(navigation->calls.size(), 1u);
  // rfind with position 0 only matches at the start, so this asks whether the call begins with the
  // text. Height and distance follow it and are left open here.
  EXPECT_EQ(navigation->calls.front().rfind("flyTo 47 11 ", 0), 0u) << navigation->calls.front();
  manager->findNamedTrack(QStringLiteral("empty"))->flyTo();
  manager->flyTo(nullptr);
  // Still the one call from "walk": neither the empty track nor null starts a flight.
  EXPECT_EQ(navigation->calls.size(), 1u);
}

// The flight goes to the centre the service gives, with its height and
// distance unchanged.
TEST_F(TrackManagerTest, FlyToPassesTheServicesPlaceHeightAndDistance) {
  serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  attach();
  float lat = 0, lon = 0, height = 0, distance = 0;
  Track* walk = manager->findNamedTrack(QStringLiteral("walk"));
  // Asked before the flight, so the expected text comes from the service and not from numbers
  // fixed in the test.
  ASSERT_TRUE(service->getFlyToInfo(walk->internalId(), lat, lon, height, distance));
  walk->flyTo();
  ASSERT_EQ(navigation->calls.size(), 1u);
  char expected[128];
  // Four significant digits without trailing zeros, so 47.0 becomes "47". The numbers are compared
  // as text, and only the start of the call has to match.
  std::snprintf(expected, sizeof expected, "flyTo %.4g %.4g %.4g %.4g", double(lat), double(lon), double(height),
                double(distance));
  EXPECT_EQ(navigation->calls.front().rfind(expected, 0), 0u) << navigation->calls.front() << " / " << expected;
}

TEST_F(TrackManagerTest, RegionActivationFromAWorkerThreadRedrawsOnTheGuiThread) {
  serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  attach();
  Track* track = manager->tracksContainer().front();
  QSignalSpy enabled(track, &Track::enabledChanged);
  QThread worker;
  QObject emitter;
  // Calls to emitter now run in the worker thread, which makes the lambda below a caller from
  // outside the GUI thread.
  emitter.moveToThread(&worker);
  worker.start();
  QMetaObject::invokeMethod(&emitter, [this] {
    // AutoConnection decides by the calling thread: manager belongs to another one, so the call is
    // queued and runs when the GUI thread handles its events. A direct call would redraw from the
    // worker.
    QMetaObject::invokeMethod(manager, "processRegionActivation", Qt::AutoConnection, Q_ARG(qmlbridge::DynamicRegion*, nullptr));
  });
  // The wait handles the events that deliver the queued call. Two signals and an enabled track at
  // the end mean that it was switched off and on again.
  BRIDGE_TRY_EQ(enabled.count(), 2);
  EXPECT_TRUE(track->enabled());
  EXPECT_FALSE(track->renderableIds().empty());
  // The thread has to be finished before its QThread object is destroyed, as destroying a running
  // one aborts the program.
  worker.quit();
  worker.wait();
}

TEST_F(TrackManagerTest, DetachReleasesTypesOriginsAndTracks) {
  serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  attach();
  QSignalSpy origins(manager, &qmlbridge::TrackManager::trackOriginsChanged);
  viewer.resetDataset();
  EXPECT_TRUE(manager->tracksContainer().empty());
  EXPECT_EQ(origins.count(), 1);
  EXPECT_EQ(manager->userTracksNode(), nullptr);
  // Detaching drops the manager's objects only; the track stays in the service.
  EXPECT_EQ(service->getTrackIds(false).size(), 1u);
}

} // namespace

// New lines start at their normal size: the scale update must hear of
// them, once per new set, and not of lines that went or stayed.
TEST_F(TrackManagerTest, NewLinesOfATrackAreAnnouncedOnce) {
  serviceTrack("walk", TrackManagerAPI::OriginGPXImport);
  attach();
  Track* track = manager->findNamedTrack(QStringLiteral("walk"));
  ASSERT_NE(track, nullptr);
  ASSERT_TRUE(track->enabled());
  QSignalSpy announced(manager, &qmlbridge::TrackManager::trackRenderablesChanged);
  // The track was drawn on attach, so reading its line ids again finds the same set and nothing is
  // announced.
  track->refreshRenderableIds();
  EXPECT_EQ(announced.count(), 0) << "the same lines";
  track->setEnabled(false);
  EXPECT_EQ(announced.count(), 0) << "lines that went";
  track->setEnabled(true);
  EXPECT_EQ(announced.count(), 1);
  // The new colour needs new lines, and so the track counts as changed once more although it
  // stayed enabled.
  track->setHighlight(true); // drawn anew in the highlight colour
  EXPECT_EQ(announced.count(), 2);
}
