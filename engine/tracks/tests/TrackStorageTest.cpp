/*
 * Checks how tracks get to disk and back: the bytes of track and index files, older file versions,
 * recovery from damaged files, saving, deleting, switching folders and confining image paths. A
 * typical test opens a manager on the folder of a StorageFixture, changes and stores tracks, then
 * opens another manager on the same folder and compares its table, files and captured log with
 * what was expected. The folder is the state such managers share, so a test that is to see what a
 * load does has to store first and open afterwards. Format tests skip the manager and hand bytes
 * straight to TrackFileFormat, with LegacyTrackWriter building files of older versions.
 */
#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/storage/TrackFileFormat.h"
#include "engine/tracks/tests/TrackStorageTestSupport.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
using boost::uuids::uuid;
using namespace tracktest;

namespace {

// The eight values differ from each other and from zero, so a field that is dropped or swapped on
// its way through the file makes the comparison fail.
StaticTrackStatistics someStatistics() {
  StaticTrackStatistics s;
  s.setLength(1234.5f);
  s.setDuration(600.0f);
  s.setElevationUp(80.0f);
  s.setElevationDown(20.0f);
  s.setElevationMin(400.0f);
  s.setElevationMax(480.0f);
  s.setAverageSpeed(2.0f);
  s.setMaxSpeed(5.5f);
  return s;
}

// Gives the uuids in table order, which several tests compare with the order of the index file.
std::vector<uuid> tableUuids(const TrackManagerAPI& m) {
  std::vector<uuid> out;
  // The order of getTrackIds is not relied on: for each position the ids are searched for the one
  // that findTrackById puts there. The cost grows with the square of the track count, which is
  // fine for the handful used here.
  for (unsigned i = 0; i < m.getNumberOfTracks(); ++i) {
    for (int id : m.getTrackIds(false))
      if (m.findTrackById(id) == i) out.push_back(m.getUuid(id));
  }
  return out;
}

// Compares field by field, so a failure names the field that differs. A field added to the file
// format needs a line here, or the round trip test won't notice its loss.
void expectSameTrack(const TrackLog& a, const TrackLog& b) {
  EXPECT_EQ(a.getUuid(), b.getUuid());
  EXPECT_EQ(a.getName(), b.getName());
  EXPECT_EQ(a.getDescription(), b.getDescription());
  EXPECT_EQ(a.getComment(), b.getComment());
  EXPECT_EQ(a.getType(), b.getType());
  EXPECT_EQ(a.getRegion(), b.getRegion());
  EXPECT_EQ(a.getAuthor(), b.getAuthor());
  EXPECT_EQ(a.getOrigin(), b.getOrigin());
  EXPECT_EQ(a.getNID(), b.getNID());
  EXPECT_EQ(a.getCreationTime(), b.getCreationTime());
  EXPECT_EQ(a.getModificationTime(), b.getModificationTime());
  EXPECT_TRUE(a.getStatistics() == b.getStatistics());
  EXPECT_EQ(a.m_samplingDistance, b.m_samplingDistance);
  EXPECT_EQ(a.getImages(), b.getImages());
  // An ASSERT leaves this helper, not the calling test. It is needed before the loops, which index
  // b with the counts of a.
  ASSERT_EQ(a.getTrackSegmentCount(), b.getTrackSegmentCount());
  for (unsigned s = 0; s < a.getTrackSegmentCount(); ++s) {
    ASSERT_EQ(a.getTrackSegment(s)->getSampleCount(), b.getTrackSegment(s)->getSampleCount());
    for (unsigned i = 0; i < a.getTrackSegment(s)->getSampleCount(); ++i)
      EXPECT_EQ(a.getTrackSegment(s)->getTrackSample(i), b.getTrackSegment(s)->getTrackSample(i));
  }
}

// A track of two segments with every field set, its images inside the
// images folder.
int makeFullTrack(MultiFileTrackManager& m, const fs::path& images, const std::string& name,
                  const uuid& id) {
  const int t = m.createTrack("a description", false, id);
  m.setName(t, name);
  m.setComment(t, "a comment");
  m.setType(t, TrackManagerAPI::TypeHike);
  m.setRegion(t, "Alps");
  m.setAuthor(t, "someone");
  m.setOrigin(t, TrackManagerAPI::OriginGPXImport);
  m.setNID(t, 4711);
  m.setSamplingDistance(t, 12.5f);
  // The two records differ in their last flag as well as in number and name, so both states of the
  // flag go through the file.
  m.getTrack(t)->setImages({TrackImageFile(7, images, "IMG_1.jpg"), TrackImageFile(8, images, "IMG_2.jpg", true)});
  // The flag that is true at i == 3 splits the six samples into two segments, samples 0 to 2 and 3
  // to 5.
  for (int i = 0; i < 6; ++i)
    m.addSample(t, 46.0f + i * 0.001f, 7.0f, 500.0f + i, 3.0f, at(i * 10, 123 * i), i == 3, false,
                false, false);
  // Set after the samples, so whatever addSample does to the statistics can't replace these
  // values.
  m.getTrack(t)->setStatistics(someStatistics());
  return t;
}

} // namespace

// ---- round trip and bytes ----

TEST(TrackStorageTest, StoredTracksComeBackWithEveryFieldInTableOrder) {
  StorageFixture f;
  ScopedClock clock(at(1000));
  // Neither rising nor falling: a table sorted by uuid would come back as 0x10, 0x50, 0x90 and
  // fail the comparison with this order.
  std::vector<uuid> order{uuidOf(0x90), uuidOf(0x10), uuidOf(0x50)};
  {
    auto m = f.open();
    for (unsigned i = 0; i < order.size(); ++i)
      makeFullTrack(*m, f.imagesFolder(), "track " + std::to_string(i), order[i]);
    EXPECT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));
    // The second manager reads the folder while the first still holds its tracks in memory, so the
    // loaded tracks can be compared with the very objects that were saved.
    auto n = f.open();
    ASSERT_EQ(n->getNumberOfTracks(), 3u);
    EXPECT_EQ(tableUuids(*n), order);
    for (const uuid& id : order)
      expectSameTrack(*m->getTrack(TrackManagerAPI::trackIdFromUuid(id)),
                      *n->getTrack(TrackManagerAPI::trackIdFromUuid(id)));
  }
  // A save that succeeds leaves no track backup behind; one that is still there tells a later load
  // that a write did not finish.
  EXPECT_FALSE(fs::exists(f.trackFile(order[0], ".trackbak")));
}

TEST(TrackStorageTest, FilesStartWithTheirCodesAndTheIndexListsUuidsInOrder) {
  StorageFixture f;
  auto m = f.open();
  const uuid a = uuidOf(0x40), b = uuidOf(0x20);
  m->createTrack("", false, a);
  m->createTrack("", false, b);
  ASSERT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));

  // The path is spelled out here instead of taken from the fixture, which pins the file name
  // itself: the uuid as text plus the extension.
  const std::string track = fileBytes(f.folder / (boost::uuids::to_string(a) + ".track"));
  ASSERT_GE(track.size(), 8u);
  // The length is given because the literal holds zero bytes; without it std::string would stop at
  // the first of them.
  EXPECT_EQ(track.substr(0, 8), std::string("\x6B\x63\x72\x54\x0B\x00\x00\x00", 8));

  const std::string index = fileBytes(f.folder / "index.dat");
  // The index is an eight-byte header and then 16 raw bytes for each uuid, with no count and no
  // separator. Two tracks make 8 + 2 * 16 = 40 bytes, and comparing the whole file shows that
  // nothing follows them.
  std::string expected("\x54\x78\x64\x69\x02\x00\x00\x00", 8);
  expected.append(reinterpret_cast<const char*>(a.data), 16);
  expected.append(reinterpret_cast<const char*>(b.data), 16);
  EXPECT_EQ(index, expected);
  // Unlike a track's backup, the second index stays after a successful save, since a load turns to
  // it when index.dat can't be used.
  EXPECT_TRUE(fs::exists(f.folder / "index.bak"));
}

TEST(TrackStorageTest, EachSegmentEndsTheFileAsItsCountThenOneRecordPerSample) {
  StorageFixture f;
  ScopedClock clock(at(1000));
  auto m = f.open();
  const int t = makeFullTrack(*m, f.imagesFolder(), "records", uuidOf(0x31));
  // The last sample gets no time: its record carries the "no time" value.
  m->addSample(t, 46.5f, 7.5f, 600.0f, -1.0f, pt::ptime(pt::not_a_date_time), false, false, false,
               false);
  const TrackLog& track = *m->getTrack(t);
  // With fewer than two segments the test would not show that a count stands before the samples of
  // each segment.
  ASSERT_GE(track.getTrackSegmentCount(), 2u);

  std::string tail;
  // Appends the value as it lies in memory, so the expected bytes have the byte order of the
  // machine that runs the test.
  auto raw = [&tail](const void* value, std::size_t size) {
    tail.append(static_cast<const char*>(value), size);
  };
  const std::uint32_t segments = track.getTrackSegmentCount();
  raw(&segments, 4);
  for (std::uint32_t s = 0; s < segments; ++s) {
    const TrackSegment& segment = *track.getTrackSegment(s);
    const std::uint32_t count = segment.getSampleCount();
    raw(&count, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
      const TrackSample& sample = segment.getTrackSample(i);
      // The time goes through the same conversion as in the encoder's format, so the sample
      // without a time yields the reserved number and still takes eight bytes.
      const std::int64_t ms = TrackFileFormat::toMilliseconds(sample.time);
      // A record is four floats and a 64-bit time, 4 * 4 + 8 = 24 bytes. Seven samples in two
      // segments make a tail of 4 + 2 * 4 + 7 * 24 = 180 bytes.
      raw(&sample.latitude, 4);
      raw(&sample.longitude, 4);
      raw(&sample.height, 4);
      raw(&sample.accuracy, 4);
      raw(&ms, 8);
    }
  }
  const std::string bytes = TrackFileFormat::encodeTrack(track);
  // Guards the subtraction below: the sizes are unsigned, so a file shorter than the tail would
  // wrap round to a huge start position.
  ASSERT_GT(bytes.size(), tail.size());
  // Just the end of the file is compared, so fields written ahead of the segments may change
  // without breaking this test.
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST(TrackStorageTest, TimesRoundTripIncludingUnsetAndInfinite) {
  // Each pair is checked in both directions. The count runs from 1970 and goes negative before it:
  // 86399999 ms into the last day of 1969 is one millisecond short of midnight, hence -1. For
  // 2015-01-01 10:15 it is 1420070400 s for the day plus 36900 s, times 1000.
  struct Case {
    pt::ptime time;
    std::int64_t ms;
  } cases[] = {
      {pt::ptime(boost::gregorian::date(1970, 1, 1)), 0},
      {pt::ptime(boost::gregorian::date(2015, 1, 1), pt::time_duration(10, 15, 0)), 1420107300000LL},
      {pt::ptime(boost::gregorian::date(1969, 12, 31), pt::milliseconds(86399999)), -1},
      {pt::ptime(pt::not_a_date_time), TrackFileFormat::NotATimeMilliseconds},
      {pt::ptime(pt::neg_infin), TrackFileFormat::MinusInfinityMilliseconds},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackFileFormat::toMilliseconds(c.time), c.ms) << c.time;
    EXPECT_EQ(TrackFileFormat::fromMilliseconds(c.ms), c.time) << c.ms;
  }
  // Writing truncates toward zero.
  EXPECT_EQ(TrackFileFormat::toMilliseconds(pt::ptime(boost::gregorian::date(1970, 1, 1)) +
                                                  pt::microseconds(1999)),
            1);
  // Plus infinity has no value of its own in the file. It is written as no time and so does not
  // come back as infinity, which is why it is missing from the two-way cases above.
  EXPECT_EQ(TrackFileFormat::toMilliseconds(pt::ptime(pt::pos_infin)),
            TrackFileFormat::NotATimeMilliseconds);
  // Values no calendar date can hold read as no time instead of failing.
  EXPECT_TRUE(TrackFileFormat::fromMilliseconds(INT64_MAX).is_not_a_date_time());
  // This also means that MinusInfinityMilliseconds can't be INT64_MIN, or the neg_infin case above
  // and this check could not both hold.
  EXPECT_TRUE(TrackFileFormat::fromMilliseconds(INT64_MIN).is_not_a_date_time());
}

TEST(TrackStorageTest, UnsetTimesSurviveASave) {
  StorageFixture f;
  const uuid id = uuidOf(3);
  {
    auto m = f.open();
    const int t = m->createTrack("", false, id);
    m->getTrack(t)->setCreationTime(pt::ptime(pt::not_a_date_time));
    m->addSample(t, 46.0f, 7.0f, 500.0f, 3.0f, pt::ptime(pt::not_a_date_time), false, false, false,
                 false);
    // Set after addSample and right before the save, so that no earlier change to the track can
    // put a real time in its place.
    m->getTrack(t)->setModificationTime(pt::ptime(pt::not_a_date_time));
    ASSERT_TRUE(m->store(t));
  }
  auto m = f.open();
  const TrackLog& track = *m->getTrack(TrackManagerAPI::trackIdFromUuid(id));
  // An unset time in a current file is a stored value and has to stay unset. Older files that lack
  // a time are another case: they get the time of loading.
  EXPECT_TRUE(track.getCreationTime().is_not_a_date_time());
  EXPECT_TRUE(track.getModificationTime().is_not_a_date_time());
  ASSERT_EQ(track.calculateSampleCount(), 1u);
  EXPECT_TRUE(track.getTrackSegment(0)->getTimeStamp(0).is_not_a_date_time());
}

// ---- older versions ----

TEST(TrackStorageTest, ReadsEveryOlderVersionAndRefusesUnknownOnes) {
  const pt::ptime loadTime = at(5000);
  // Fixes the current time, because a time that an old file doesn't hold is filled in with the
  // moment of loading and the cases below compare it exactly.
  ScopedClock clock(loadTime);
  const pt::ptime t2015(boost::gregorian::date(2015, 1, 1), pt::time_duration(10, 15, 0));

  LegacyTrackWriter v1;
  // Version 1 has no name and no creation time of its own. Its first text is the description, and
  // when that is a number it is also read as the creation time in milliseconds. Sample times are
  // text.
  v1.header(1).text("1420107300000").text("old comment").raw(std::uint32_t(1)).raw(std::uint32_t(2));
  v1.sample(46.0f, 7.0f, 500.0f, 4.0f).text("20150101T101500");
  v1.sample(46.1f, 7.1f, 510.0f, 4.0f).text("20150101T101501.5");

  LegacyTrackWriter v1Text;
  v1Text.header(1).text("my walk").text("").raw(std::uint32_t(0));

  LegacyTrackWriter v1Huge;
  // Digits alone don't make a creation time: this number is too big for 64 bits, so it has to be
  // handled like ordinary text and not as an error.
  v1Huge.header(1).text("99999999999999999999999").text("").raw(std::uint32_t(0));

  LegacyTrackWriter v3;
  // Version 3 puts a name before the description and stores sample times as 64-bit milliseconds,
  // but the creation time still comes from a numeric description.
  v3.header(3).text("named").text("1420107300000").text("").raw(std::uint32_t(1)).raw(std::uint32_t(1));
  v3.sample(46.0f, 7.0f, 500.0f, 4.0f).raw(std::int64_t(1420107300000LL));

  LegacyTrackWriter v4;
  // From here the creation time is a field of its own after the type, so the description may be
  // any text without affecting it.
  v4.header(4).text("four").text("d").text("c").text("Hike").raw(std::int64_t(1420107300000LL));
  v4.raw(std::uint32_t(0));

  LegacyTrackWriter v6;
  v6.header(6).text("six").text("d").text("c").text("MTB").raw(std::int64_t(1420107300000LL));
  // Version 6 adds a modification time one second after the creation time, so a mix-up of the two
  // shows, then the origin and a 64-bit number that the cases don't check.
  v6.raw(std::int64_t(1420107301000LL)).text("GPXImport").raw(std::uint64_t(99)).raw(std::uint32_t(0));

  // What a file lacks gets a default: type Undefined, origin UserTracking. A modification time
  // that is missing becomes the load time if the creation time is known. If a version 1
  // description gives no creation time, the track gets the load time as creation time and 1970 as
  // modification time.
  struct Case {
    const char* what;
    std::string bytes;
    std::string name, description, type, origin;
    pt::ptime created, modified;
    unsigned samples;
  } cases[] = {
      {"v1", v1.bytes, "", "1420107300000", "Undefined", "UserTracking", t2015, loadTime, 2},
      {"v1 text description", v1Text.bytes, "", "my walk", "Undefined", "UserTracking", loadTime,
       pt::ptime(boost::gregorian::date(1970, 1, 1)), 0},
      {"v1 number beyond any date", v1Huge.bytes, "", "99999999999999999999999", "Undefined",
       "UserTracking", loadTime, pt::ptime(boost::gregorian::date(1970, 1, 1)), 0},
      {"v3", v3.bytes, "named", "1420107300000", "Undefined", "UserTracking", t2015, loadTime, 1},
      {"v4", v4.bytes, "four", "d", "Hike", "UserTracking", t2015, loadTime, 0},
      {"v6", v6.bytes, "six", "d", "MTB", "GPXImport", t2015, t2015 + pt::seconds(1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto track = TrackFileFormat::decodeTrack(c.bytes.data(), c.bytes.size(), uuidOf(1), fs::path());
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getName(), c.name);
    EXPECT_EQ(track->getDescription(), c.description);
    EXPECT_EQ(track->getType(), c.type);
    EXPECT_EQ(track->getOrigin(), c.origin);
    EXPECT_EQ(track->getCreationTime(), c.created);
    EXPECT_EQ(track->getModificationTime(), c.modified);
    EXPECT_EQ(track->calculateSampleCount(), c.samples);
  }
  auto first = TrackFileFormat::decodeTrack(v1.bytes.data(), v1.bytes.size(), uuidOf(1), fs::path());
  // The text times of version 1 may carry a fraction: 101501.5 is one and a half seconds after
  // 101500, so 1500 ms.
  EXPECT_EQ(first->getTrackSegment(0)->getTimeStamp(1), t2015 + pt::milliseconds(1500));
  EXPECT_EQ(first->getComment(), "old comment");

  // Several cases are cut from good files. Dropping two bytes of v4 leaves half of its segment
  // count. Dropping four removes the count of 0, and the bytes added instead announce one segment.
  // The last case then claims 0x0fffffff samples, 268435455 of them; at 24 bytes each that is over
  // 6 GB, so memory must not be set aside on the word of that count.
  struct Bad {
    const char* what;
    std::string bytes;
    const char* error;
  } bad[] = {
      {"version 0", LegacyTrackWriter().header(0).text("x").bytes, "unknown track file version"},
      {"version 12", LegacyTrackWriter().header(12).text("x").bytes, "unknown track file version"},
      {"code", std::string("Trck\x0B\0\0\0", 8), "invalid track file FourCC"},
      {"short", v4.bytes.substr(0, v4.bytes.size() - 2), "IStreamWrapper::read: error during input"},
      {"empty", std::string(), "IStreamWrapper::read: error during input"},
      {"bad time", LegacyTrackWriter(v1Text).bytes.substr(0, v1Text.bytes.size() - 4) +
                       std::string("\1\0\0\0\1\0\0\0", 8) +
                       LegacyTrackWriter().sample(1, 2, 3, 4).text("2015-13-01").bytes,
       "invalid sample time"},
      {"sample count beyond the file", LegacyTrackWriter(v4).bytes.substr(0, v4.bytes.size() - 4) +
                                           std::string("\1\0\0\0\xff\xff\xff\x0f", 8),
       "IStreamWrapper::read: error during input"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    // Reaching the line after decodeTrack means that it accepted the bytes. An exception of
    // another type is not caught here and fails the test through gtest.
    try {
      TrackFileFormat::decodeTrack(b.bytes.data(), b.bytes.size(), uuidOf(1), fs::path());
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // Looks for a part of the message, so text around it may change while the reason for the
      // refusal must remain.
      EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
    }
  }
}

// The samples arrive with the times 3000, 1000 and 2000 and must come out by time, which gives the
// latitudes 2, 3, 1. The time going backwards neither drops a sample nor starts a new segment.
TEST(TrackStorageTest, SamplesOutOfOrderAreSortedIntoTheirSegment) {
  LegacyTrackWriter w;
  w.header(2).text("").text("").raw(std::uint32_t(1)).raw(std::uint32_t(3));
  w.sample(1, 1, 1, 1).raw(std::int64_t(3000));
  w.sample(2, 2, 2, 2).raw(std::int64_t(1000));
  w.sample(3, 3, 3, 3).raw(std::int64_t(2000));
  auto track = TrackFileFormat::decodeTrack(w.bytes.data(), w.bytes.size(), uuidOf(1), fs::path());
  ASSERT_EQ(track->calculateSampleCount(), 3u);
  const TrackSegment& s = *track->getTrackSegment(0);
  EXPECT_EQ(s.getTrackSample(0).latitude, 2.0f);
  EXPECT_EQ(s.getTrackSample(1).latitude, 3.0f);
  EXPECT_EQ(s.getTrackSample(2).latitude, 1.0f);
}

// ---- loading a folder ----

TEST(TrackStorageTest, AnEmptyFolderReportsBothIndexFilesButNoFailure) {
  StorageFixture f;
  // Has to exist before open(), because the lines to be counted are logged while the manager
  // loads.
  testsupport::LogCapture log;
  auto m = f.open();
  EXPECT_EQ(m->getNumberOfTracks(), 0u);
  // One line for index.dat and one for index.bak, which is tried when the first can't be used.
  EXPECT_EQ(log.count("loading the index file"), 2u);
  EXPECT_EQ(log.count("IStreamWrapper: error opening file stream"), 2u);
  // A missing index says nothing about missing tracks, so the summary of failed tracks must stay
  // out of the log.
  EXPECT_EQ(log.count("not all tracks could be loaded"), 0u);
  // A folder nothing was saved in yet, as on a first start: information,
  // no error.
  for (const std::string& line : log.linesContaining("loading the index file"))
    EXPECT_NE(line.find(" [i 10] "), std::string::npos) << line;
  EXPECT_EQ(m->getStorageLocation(), f.folder.string());
  EXPECT_EQ(m->getBaseStorageLocation(), f.folder.string());
}

// Three kinds of damage at once: an unusable index with a good backup, a corrupt track with a good
// backup, and tracks that no index lists. All four tracks have to come back.
TEST(TrackStorageTest, RecoversFromUnusableFiles) {
  StorageFixture f;
  const uuid a = uuidOf(0x30), b = uuidOf(0x10), c = uuidOf(0x70), d = uuidOf(0x50);
  {
    auto m = f.open();
    for (const uuid& id : {a, b, c, d}) m->createTrack("", false, id);
    ASSERT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));
  }
  // index.bak lists b then a; index.dat was stopped before its header was
  // written; c and d are listed by neither.
  writeBytes(f.folder / "index.bak", TrackFileFormat::encodeIndex({b, a}));
  // Long enough for a header, so the read succeeds and it is the check of the code that rejects
  // the file and sends the load to index.bak.
  writeBytes(f.folder / "index.dat", std::string(8, '\0'));
  // a's file is corrupt, its backup good.
  fs::rename(f.trackFile(a), f.trackFile(a, ".trackbak"));
  // The rename above freed this name, so the good copy now exists in the backup alone.
  writeBytes(f.trackFile(a), "garbage");

  testsupport::LogCapture log;
  auto m = f.open();
  EXPECT_EQ(log.count("invalid index file FourCC"), 1u);
  // A broken index is a fault.
  for (const std::string& line : log.linesContaining("invalid index file FourCC"))
    EXPECT_NE(line.find(" [e] loading the index file"), std::string::npos) << line;
  // The corrupt file is reported, but a track that its backup can replace does not count as lost,
  // so the summary below must not appear.
  EXPECT_EQ(log.count("Error reading track file"), 1u);
  EXPECT_EQ(log.count("not all tracks could be loaded"), 0u);
  // First the order of index.bak, b and a, then the files that the folder scan adds. Those come by
  // uuid, d with 0x50 before c with 0x70, although c was created first.
  EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{b, a, d, c}));
  // Loading from the backup also repairs the folder: the backup takes the place of the corrupt
  // file, so the next load finds a normal track.
  EXPECT_FALSE(fs::exists(f.trackFile(a, ".trackbak")));
  EXPECT_NE(fileBytes(f.trackFile(a)), "garbage");
}

TEST(TrackStorageTest, ReportsTracksItCannotLoadAndGoesOn) {
  StorageFixture f;
  const uuid good = uuidOf(0x10), lost = uuidOf(0x20);
  // The encoded track is not the one the file is named after. That it loads as good shows that a
  // track's identity comes from its file name or index entry and not from the content.
  writeBytes(f.trackFile(good), TrackFileFormat::encodeTrack(TrackLog("x", false)));
  // Names a track without a file and lists another twice; the second mention of good must not put
  // it in the table again.
  writeBytes(f.folder / "index.dat", TrackFileFormat::encodeIndex({lost, good, good}));
  // The scan finds it, but only the lower-case name is read.
  writeBytes(f.folder / (boost::uuids::to_string(uuidOf(0x30)) + ".TRACK"),
             TrackFileFormat::encodeTrack(TrackLog("x", false)));
  // A track without a uuid never reaches the table.
  writeBytes(f.folder / "00000000-0000-0000-0000-000000000000.track",
             TrackFileFormat::encodeTrack(TrackLog("x", false)));
  // Neither this name nor the file in the subfolder may add a track: the scan wants a uuid as the
  // name and stays in the top folder.
  writeBytes(f.folder / "not-a-uuid.track", "x");
  fs::create_directories(f.folder / "sub");
  writeBytes(f.folder / "sub" / (boost::uuids::to_string(uuidOf(0x40)) + ".track"), "x");

  testsupport::LogCapture log;
  auto m = f.open();
  EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{good}));
  EXPECT_EQ(log.count("error loading track with the UUID " + boost::uuids::to_string(lost)), 1u);
  // Counts on a file system that tells upper from lower case. On one that doesn't, the .TRACK file
  // would open under its lower-case name.
  EXPECT_EQ(log.count("error loading track with the UUID " + boost::uuids::to_string(uuidOf(0x30))), 1u);
  EXPECT_EQ(log.count("error loading track with the UUID 00000000-0000-0000-0000-000000000000"), 1u);
  // Three tracks fail, yet the summary comes once for the whole load.
  EXPECT_EQ(log.count("not all tracks could be loaded"), 1u);
}

TEST(TrackStorageTest, AMissingFolderIsCreated) {
  StorageFixture f;
  fs::remove_all(f.folder);
  auto m = f.open();
  EXPECT_TRUE(fs::is_directory(f.folder));
}

TEST(TrackStorageTest, AFolderThatCannotBeMadeLeavesNoTracks) {
  StorageFixture f;
  fs::remove_all(f.folder);
  // A plain file at the folder's path makes creating the directory fail for every user, which
  // removing write permission would not do for root.
  writeBytes(f.folder, "a file where the folder should be");
  testsupport::LogCapture log;
  auto m = f.open();
  // The failure is logged and ends the load, but it must not escape from opening the manager,
  // which goes on with an empty table.
  EXPECT_EQ(m->getNumberOfTracks(), 0u);
  EXPECT_EQ(log.count("Error creating directory \"" + f.folder.string() + "\": "), 1u);
  EXPECT_EQ(log.count("loading tracks failed with unhandled exception"), 1u);
}

// ---- saving ----

TEST(TrackStorageTest, AFailedWriteKeepsTheBackupAndTheTrack) {
  StorageFixture f;
  const uuid a = uuidOf(0x10), b = uuidOf(0x20);
  {
    auto m = f.open();
    const int ta = m->createTrack("", false, a);
    m->createTrack("", false, b);
    m->setName(ta, "first");
    ASSERT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));
    m->setName(ta, "second");
    // The temporary file of a's save can't be made.
    fs::create_directories(f.trackFile(a).string() + ".tmp");
    testsupport::LogCapture log;
    // By the time this save fails it has already moved the old file to .trackbak, so the state
    // named "first" now lives in the backup alone.
    EXPECT_FALSE(m->store(ta));
    // The second attempt finds no .track file to move aside. It must leave the existing backup
    // alone, as that is the last copy on disk.
    EXPECT_FALSE(m->store(TrackManagerAPI::InvalidTrackId));
    EXPECT_EQ(log.count("Error writing track file \"" + f.trackFile(a).string() + "\": "), 2u);
    EXPECT_TRUE(fs::exists(f.trackFile(a, ".trackbak")));
    EXPECT_FALSE(fs::exists(f.trackFile(a)));
    std::string index = fileBytes(f.folder / "index.dat");
    // A track whose write failed is left out of the index, while b is still saved and listed.
    EXPECT_EQ(index, TrackFileFormat::encodeIndex({b}));
    fs::remove(f.trackFile(a).string() + ".tmp");
  }
  auto m = f.open();
  // b comes from the index. a is listed nowhere and has just its backup, which the folder scan
  // finds too, so it follows at the end.
  EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{b, a}));
  // The last state that was written completely; the change to "second" never reached the disk.
  EXPECT_EQ(m->getName(TrackManagerAPI::trackIdFromUuid(a)), "first");
  EXPECT_TRUE(fs::exists(f.trackFile(a)));
  EXPECT_FALSE(fs::exists(f.trackFile(a, ".trackbak")));
}

TEST(TrackStorageTest, SavingOneTrackWritesItsFileAndTheWholeIndex) {
  StorageFixture f;
  auto m = f.open();
  const uuid a = uuidOf(0x10), b = uuidOf(0x20);
  const int ta = m->createTrack("", false, a);
  m->createTrack("", false, b);
  const auto bBefore = fs::last_write_time(f.trackFile(b));
  // createTrack has already written b's file. With it gone, a save that touched b would show by
  // bringing the file back.
  fs::remove(f.trackFile(b));
  m->setName(ta, "renamed");
  EXPECT_TRUE(m->store(ta));
  EXPECT_FALSE(fs::exists(f.trackFile(b))); // only a's file is written
  (void)bBefore;
  // b keeps its entry though its file is missing: a single save lists the table and does not look
  // at which files exist.
  EXPECT_EQ(fileBytes(f.folder / "index.dat"), TrackFileFormat::encodeIndex({a, b}));
  EXPECT_FALSE(m->store(12345));
}

TEST(TrackStorageTest, TemporaryTracksGetNoFileAndNoIndexEntry) {
  StorageFixture f;
  const uuid kept = uuidOf(0x10), temporary = uuidOf(0x20);
  {
    auto m = f.open();
    m->createTrack("", false, kept);
    const int t = m->createTrack("", true, temporary);
    // Skipping a temporary track is no failure when everything is saved, whereas asking for that
    // one track by id, as below, returns false.
    EXPECT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));
    EXPECT_FALSE(fs::exists(f.trackFile(temporary)));
    EXPECT_EQ(fileBytes(f.folder / "index.dat"), TrackFileFormat::encodeIndex({kept}));
    EXPECT_FALSE(m->store(t));
    EXPECT_EQ(fileBytes(f.folder / "index.dat"), TrackFileFormat::encodeIndex({kept}));
  }
  testsupport::LogCapture log;
  auto m = f.open();
  EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{kept}));
  // If the temporary track had slipped into the index, this load would report it as a track
  // without a file.
  EXPECT_EQ(log.count("error loading track"), 0u);
}

// Deleting takes the files at once; the index is rewritten only by the
// next save, so a load before it reports the track that is gone.
TEST(TrackStorageTest, DeletingATrackRemovesItsFilesAndTheIndexKeepsItUntilTheNextSave) {
  StorageFixture f;
  const uuid a = uuidOf(0x10), b = uuidOf(0x20);
  {
    auto m = f.open();
    const int ta = m->createTrack("", false, a);
    m->createTrack("", false, b);
    // A leftover backup has to go together with the track. If it stayed, the next load would take
    // it for an interrupted save and bring the deleted track back.
    writeBytes(f.trackFile(a, ".trackbak"), "old");
    m->deleteTrack(ta);
    EXPECT_FALSE(fs::exists(f.trackFile(a)));
    EXPECT_FALSE(fs::exists(f.trackFile(a, ".trackbak")));
    EXPECT_TRUE(fs::exists(f.trackFile(b)));
    EXPECT_EQ(fileBytes(f.folder / "index.dat"), TrackFileFormat::encodeIndex({a, b}));
  }
  {
    testsupport::LogCapture log;
    auto m = f.open();
    EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{b}));
    EXPECT_EQ(log.count("error loading track with the UUID " + boost::uuids::to_string(a)), 1u);
    EXPECT_EQ(log.count("not all tracks could be loaded"), 1u);
    // The next save lists the table as it is.
    EXPECT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));
    // This save is what ends the complaint: the index no longer names a, so the load that follows
    // logs no error.
    EXPECT_EQ(fileBytes(f.folder / "index.dat"), TrackFileFormat::encodeIndex({b}));
  }
  testsupport::LogCapture log;
  auto m = f.open();
  EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{b}));
  EXPECT_EQ(log.count("error loading track"), 0u);
}

TEST(TrackStorageTest, NewTracksGetRandomVersionFourUuids) {
  StorageFixture f;
  // Shared by both runs, so a second manager that started its generator from the same state as the
  // first would repeat uuids and be caught.
  std::set<uuid> seen;
  for (int run = 0; run < 2; ++run) {
    auto m = f.open();
    for (int i = 0; i < 5; ++i) {
      const uuid id = m->getUuid(m->createTrack("", false));
      // In a random uuid the upper half of byte 6 holds the version, 4, and the top two bits of
      // byte 8 hold the variant, binary 10, which is 2.
      EXPECT_EQ(id.data[6] >> 4, 4);
      EXPECT_EQ(id.data[8] >> 6, 2);
      EXPECT_TRUE(seen.insert(id).second);
      // No store() is called here: creating a track that is not temporary writes its file at once.
      EXPECT_TRUE(fs::exists(f.trackFile(id)));
    }
  }
}

// ---- the storage folder ----

TEST(TrackStorageTest, SwitchingTheFolderLoadsItsTracksAndKeepsFilesAndPhotos) {
  StorageFixture f;
  const uuid a = uuidOf(0x10), b = uuidOf(0x20);
  const fs::path photo = f.imagesFolder() / "IMG_1.jpg";
  writeBytes(photo, "jpeg");
  auto m = f.open();
  const int ta = m->createTrack("", false, a);
  m->getTrack(ta)->setImages({TrackImageFile(1, f.imagesFolder(), "IMG_1.jpg")});
  ASSERT_TRUE(m->store(ta));

  // The same folder with a slash at its end. It has to be accepted and still show the one track.
  EXPECT_TRUE(m->setStorageLocation(f.folder.string() + "/"));
  EXPECT_EQ(m->getNumberOfTracks(), 1u);

  const fs::path other = f.folder.parent_path() / "other";
  EXPECT_TRUE(m->setStorageLocation(other.string()));
  EXPECT_EQ(m->getNumberOfTracks(), 0u);
  EXPECT_EQ(m->getStorageLocation(), other.string());
  // Switching moves the current location only; the base location stays at the folder the manager
  // was opened with.
  EXPECT_EQ(m->getBaseStorageLocation(), f.folder.string());
  m->createTrack("", false, b);
  // New tracks go to the folder that is open now, while the old folder keeps its track files and
  // the photos.
  EXPECT_TRUE(fs::exists(other / (boost::uuids::to_string(b) + ".track")));
  EXPECT_TRUE(fs::exists(f.trackFile(a)));
  EXPECT_TRUE(fs::exists(photo));

  EXPECT_TRUE(m->setStorageLocation(f.folder.string()));
  // The table is replaced by the folder's content and not merged, so b, which lives in the other
  // folder, is not in it.
  EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{a}));
  EXPECT_EQ(m->getTrack(TrackManagerAPI::trackIdFromUuid(a))->getImages().size(), 1u);
}

TEST(TrackStorageTest, TracksTakenToAnotherFolderLeaveTheirOldOneForGood) {
  StorageFixture f;
  const uuid moving = uuidOf(0x10), staying = uuidOf(0x20), clash = uuidOf(0x30), own = uuidOf(0x40);
  const fs::path other = f.folder.parent_path() / "other";
  {
    // The new folder already holds a track of its own and its own copy of `clash`.
    auto n = f.open();
    ASSERT_TRUE(n->setStorageLocation(other.string()));
    n->createTrack("own", false, own);
    const int c = n->createTrack("", false, clash);
    n->setName(c, "the new folder's");
    ASSERT_TRUE(n->store(TrackManagerAPI::InvalidTrackId));
  }
  auto m = f.open();
  const int tm = m->createTrack("", false, moving);
  m->setName(tm, "walk");
  ASSERT_TRUE(m->addSample(tm, 47.0f, 11.0f, 1000.0f, 5.0f, pt::time_from_string("2016-03-12 14:30:05"), false,
                           false, true, false));
  const int ts = m->createTrack("", false, staying);
  const int tc = m->createTrack("", false, clash);
  m->setName(tc, "the old folder's");
  const int temporary = m->createTrack("", true);
  ASSERT_TRUE(m->store(TrackManagerAPI::InvalidTrackId));

  testsupport::LogCapture log;
  // Of the four ids asked for, one can move. clash stays because the new folder has a track with
  // that uuid, the temporary track has no file to take, and the last id belongs to no track. None
  // of these stops the move of the first.
  const std::vector<int> moved =
      m->storage().setStorageLocationTakingTracks(other.string(), {tm, tc, temporary,
                                                                  TrackManagerAPI::trackIdFromUuid(uuidOf(0x50))});
  EXPECT_EQ(moved, std::vector<int>{tm});
  EXPECT_EQ(m->getStorageLocation(), other.string());
  // The new folder's own tracks keep their order and the one that moved is added at the end.
  EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{own, clash, moving}));
  EXPECT_EQ(m->getName(tm), "walk");
  EXPECT_EQ(m->calculateSampleCount(tm), 1u);
  // An id is derived from the uuid, so tc is valid in both folders but stands for whichever copy
  // the open folder holds.
  EXPECT_EQ(m->getName(tc), "the new folder's");
  EXPECT_FALSE(fs::exists(f.trackFile(moving)));
  EXPECT_TRUE(fs::exists(other / (boost::uuids::to_string(moving) + ".track")));

  // Both folders open cleanly: each index names only what the folder holds.
  EXPECT_TRUE(m->setStorageLocation(f.folder.string()));
  // The move has rewritten the old folder's index as well. With moving still in it, this load
  // would log an error, which the check of the log further down would catch.
  EXPECT_EQ(tableUuids(*m), (std::vector<uuid>{staying, clash}));
  EXPECT_EQ(m->getName(tc), "the old folder's");
  EXPECT_TRUE(m->trackExists(ts));
  auto reopened = f.open();
  reopened->setStorageLocation(other.string());
  EXPECT_EQ(tableUuids(*reopened), (std::vector<uuid>{own, clash, moving}));
  EXPECT_EQ(log.count("error loading track"), 0u) << log.err();
  EXPECT_EQ(log.count("not all tracks could be loaded"), 0u) << log.err();

  // Into the folder that is open already: nothing moves.
  EXPECT_TRUE(reopened->storage().setStorageLocationTakingTracks(other.string() + "/", {tm}).empty());
  // Had the tracks been taken here, the removal from the old folder would have hit the files of
  // the new one, as both are the same.
  EXPECT_EQ(reopened->getNumberOfTracks(), 3u);
}

TEST(TrackStorageTest, RelativeStorageFolderLiesInTheApplicationDataFolder) {
  StorageFixture f;
  // Set before open(), since the manager picks its folder while it opens.
  f.configuration->getConfiguration().setString("MULTI_FILE_TRACK_MANAGER/STORAGE_DIRECTORY", "mine");
  auto m = f.open();
  EXPECT_EQ(fs::path(m->getStorageLocation()),
            f.configuration->getPaths().getApplicationDataPath("") / "mine");
  EXPECT_TRUE(fs::is_directory(m->getStorageLocation()));
}

// ---- image records ----

TEST(TrackStorageTest, ImageRecordsNeverNameFilesOutsideTheImagesFolder) {
  StorageFixture f;
  const fs::path base = f.imagesFolder();
  fs::create_directories(base / "sub");
  writeBytes(base / "sub" / "b.jpg", "x");
  writeBytes(base / "c.jpg", "x");
  const fs::path outside = f.env().dir() / "secret.txt";
  writeBytes(outside, "x");
  fs::create_symlink(outside, base / "link.jpg");

  // A path that stays within the images folder keeps its subfolder, as in record 3, and is
  // shortened, as in 7, or made relative, as in 10. One that leads elsewhere is cut down to its
  // file name and looked for in the images folder: "../../secret.txt" becomes "secret.txt". The
  // file need not exist, as record 4 shows. Record 9 has no file name left and ends up with an
  // empty path and its flag set.
  struct Case {
    TrackImageFile in, out;
  } cases[] = {
      {{1, "/somewhere/else", "a.jpg"}, {1, base, "a.jpg"}},
      {{2, "/somewhere/else", "deep/a.jpg", true}, {2, base, "a.jpg", true}},
      {{3, base, "sub/b.jpg"}, {3, base, "sub/b.jpg"}},
      {{4, base, "not_yet.jpg"}, {4, base, "not_yet.jpg"}},
      {{5, base, "../../secret.txt"}, {5, base, "secret.txt"}},
      {{6, base, outside}, {6, base, "secret.txt"}},
      {{7, base, "sub/../c.jpg"}, {7, base, "c.jpg"}},
      {{8, base, "link.jpg"}, {8, base, "link.jpg"}},
      {{9, base, ".."}, {9, base, "", true}},
      {{10, "/x", base / "c.jpg"}, {10, base, "c.jpg"}},
  };
  std::vector<TrackImageFile> in;
  for (const Case& c : cases) in.push_back(c.in);
  std::vector<TrackImageFile> out = TrackFileFormat::confineImages(in, base);
  // No record is dropped, not even the one without a usable name, so input and output can be
  // compared by position.
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i], cases[i].out) << "record " << cases[i].in.fid << ": " << out[i].basePath << " "
                                    << out[i].relativePath;
  }

  // The same on the way in from a file.
  auto track = std::make_unique<TrackLog>("", false);
  track->setImages({TrackImageFile(5, base, "../../secret.txt")});
  const std::string bytes = TrackFileFormat::encodeTrack(*track);
  // The last argument is the images folder that the paths from the file are confined to.
  auto loaded = TrackFileFormat::decodeTrack(bytes.data(), bytes.size(), uuidOf(1), base);
  ASSERT_EQ(loaded->getImages().size(), 1u);
  EXPECT_EQ(loaded->getImages()[0], TrackImageFile(5, base, "secret.txt"));
}

TEST(TrackStorageTest, ImageRecordsKeepTheirBinaryForm) {
  TrackImageFile image(0x01020304, "/a \"b\" & c", "d.jpg", true);
  std::ostringstream out;
  image.toBinary(out);
  // The number 0x01020304 appears lowest byte first as the last four of the twelve bytes. Paths
  // are written in quotes with & as the escape sign, so a quote becomes &" and an & becomes &&.
  // The closing byte is the flag. The length 12 is given because of the zero bytes.
  EXPECT_EQ(out.str(), std::string("\xff\xff\xff\xff\x03\0\0\0\x04\x03\x02\x01", 12) +
                           "\"/a &\"b&\" && c\"\"d.jpg\"\x01");
  std::istringstream in(out.str());
  TrackImageFile back;
  back.fromBinary(in);
  // Tests the stream before the values: it would be in a failed state if fromBinary had asked for
  // more than toBinary wrote.
  EXPECT_TRUE(in);
  EXPECT_EQ(back, image);
}
