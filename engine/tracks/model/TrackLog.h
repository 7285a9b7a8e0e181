#pragma once
// One GPS track: metadata, identity, stored statistics and its segments,
// each a time-ordered run of samples. No locking here: the track manager
// serialises every access.

#include "engine/geodata/geo/LineString.h"
#include "engine/tracks/model/ChunkedArray.h"
#include "engine/tracks/model/TrackClock.h"
#include "engine/tracks/model/TrackImageFile.h"
#include "engine/tracks/model/TrackStatistics.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct TrackSample {
  float latitude = 0.0f;
  float longitude = 0.0f;
  float height = 0.0f;
  float accuracy = -1.0f;
  boost::posix_time::ptime time; // no time when trackClock::isUntimed
  bool flag = false;

  TrackSample() = default;
  TrackSample(float lat, float lon, float h, float acc, const boost::posix_time::ptime& t)
      : latitude(lat), longitude(lon), height(h), accuracy(acc), time(t) {}

  // The flag is bookkeeping, not part of the sample's value.
  bool operator==(const TrackSample& o) const {
    return latitude == o.latitude && longitude == o.longitude && height == o.height &&
           accuracy == o.accuracy && time == o.time;
  }
  bool operator!=(const TrackSample& o) const { return !(*this == o); }
};

struct TimeStampCompare {
  bool operator()(const TrackSample& a, const TrackSample& b) const { return a.time < b.time; }
};

class TrackLog;

class TrackSegment {
public:
  TrackSegment(TrackStatistics* statistics, unsigned int maximumSpan);
  TrackSegment(const TrackSegment&) = delete;
  TrackSegment& operator=(const TrackSegment&) = delete;

  bool addSample(float latitude, float longitude, float height, float accuracy,
                 const boost::posix_time::ptime& time, bool rejectOlder);
  bool addSample(float latitude, float longitude, float height);
  // The same as adding each sample in turn (late ones sorted in), but
  // samples already in time order after the last one go in at once.
  void appendSamples(const TrackSample* samples, std::size_t count);
  // The same for count samples that fill(TrackSample* place, std::size_t n)
  // makes straight in the store, n at a time (a decoder's records): in time
  // order they stay where they were made, else they are taken out and
  // sorted in one by one.
  template <typename Fill> void appendSamplesMadeBy(std::size_t count, Fill&& fill);

  // What a maker of samples saw of them while it made them, in the order
  // made.
  struct MadeRun {
    bool inOrder = true;  // no timed sample earlier than the timed one before it
    bool copies = false;  // set whenever a sample may equal the one before it
    bool untimed = false; // some sample has no time (trackClock::isUntimed)
  };
  // The same for a segment without samples, when the maker judges the
  // samples as it makes them: fill(TrackSample* place, std::size_t n,
  // MadeRun& run) makes n of them and notes them in run, so that nothing
  // reads them a second time (a decoder that compares its records' own
  // times). Throws std::logic_error when the segment holds samples.
  template <typename Fill> void fillMadeBy(std::size_t count, Fill&& fill);

  uint32_t getSampleCount() const { return static_cast<uint32_t>(m_samples.size()); }
  const TrackSample& getTrackSample(unsigned int i) const;
  void getLatLonHeight(unsigned int i, float& latitude, float& longitude, float& height) const;
  float getAccuracy(unsigned int i) const;
  boost::posix_time::ptime getTimeStamp(unsigned int i) const;
  std::shared_ptr<ResidentLineString3<float>> getGeometry() const;
  void clear() {
    m_samples.clear();
    m_mayHoldCopies = false;
    m_holdsUntimed = false;
    countSamples();
  }

  unsigned int getMaximumSpan() const { return m_maximumSpan; }
  TrackStatistics* getStatisticsPointer() const { return m_statistics; }

private:
  friend class TrackLog;

  // Tells the track this segment belongs to how many samples it gained or
  // lost since the last time: the track keeps their sum.
  void countSamples();
  void trimToSpan();
  // Takes the samples from index first on out and adds them one by one.
  void sortInFrom(std::size_t first);
  // The last sample that has a time; null when none has.
  const TrackSample* lastTimedSample() const;

  unsigned int m_maximumSpan;
  // The sample count the track last heard of.
  uint32_t m_counted = 0;
  // 1,024 samples (24 KB) a chunk: a stored track of 10,000 samples loads
  // with ten allocations (and a few while its first chunk grows), and a
  // late sample moves only what follows it. A segment of one point takes
  // a small block.
  ChunkedArray<TrackSample, 1024> m_samples;
  // True once two equal neighbours may exist; until then a sort-in only
  // needs to look at its own neighbours.
  bool m_mayHoldCopies = false;
  // True once a sample without a time may be among them: the time order
  // then holds only between the samples that have one.
  bool m_holdsUntimed = false;
  TrackStatistics* m_statistics; // not owned, not used
  TrackLog* m_track = nullptr;   // the owner, told of every change of count
};

template <typename Fill> void TrackSegment::appendSamplesMadeBy(std::size_t count, Fill&& fill) {
  const std::size_t first = m_samples.size();
  // The last sample and the last time before each run, as values: the
  // first chunk moves while it grows. Samples without a time are not
  // ordered: the order is that of the timed ones.
  bool hasPrevious = first > 0;
  TrackSample previous = hasPrevious ? m_samples.back() : TrackSample();
  const TrackSample* lastTimed = hasPrevious ? lastTimedSample() : nullptr;
  bool hasTimed = lastTimed != nullptr;
  boost::posix_time::ptime previousTime = hasTimed ? lastTimed->time : boost::posix_time::ptime();
  bool inOrder = true;
  bool copies = false;
  bool untimed = false;
  m_samples.appendWith(count, [&](TrackSample* place, std::size_t n) {
    fill(place, n);
    // Checked while the run is still in the cache.
    for (std::size_t i = 0; i < n && inOrder; ++i) {
      const TrackSample& s = place[i];
      if (hasPrevious && s == previous) copies = true;
      previous = s;
      hasPrevious = true;
      if (trackClock::isUntimed(s.time)) {
        untimed = true;
        continue;
      }
      if (hasTimed && s.time < previousTime) inOrder = false;
      previousTime = s.time;
      hasTimed = true;
    }
  });
  if (untimed) m_holdsUntimed = true;
  // A span to keep trims as each sample comes: also the one-by-one way.
  if (!inOrder || m_maximumSpan != 0) {
    sortInFrom(first);
  } else if (copies) {
    m_mayHoldCopies = true;
  }
  countSamples();
}

template <typename Fill> void TrackSegment::fillMadeBy(std::size_t count, Fill&& fill) {
  if (!m_samples.empty()) throw std::logic_error("a segment filled by a maker must be empty");
  MadeRun run;
  m_samples.appendWith(count, [&](TrackSample* place, std::size_t n) { fill(place, n, run); });
  if (run.untimed) m_holdsUntimed = true;
  if (!run.inOrder || m_maximumSpan != 0) {
    sortInFrom(0);
  } else if (run.copies) {
    m_mayHoldCopies = true;
  }
  countSamples();
}

class TrackLog {
public:
  TrackLog(const std::string& text, bool temporary);
  // The live track of one member of a live-tracking session.
  TrackLog(const unsigned int& number, const std::string& text);
  ~TrackLog();
  TrackLog(const TrackLog&) = delete;
  TrackLog& operator=(const TrackLog&) = delete;

  std::string getName() const { return m_name; }
  std::string getDescription() const { return m_description; }
  std::string getComment() const { return m_comment; }
  std::string getType() const { return m_type; }
  std::string getOrigin() const { return m_origin; }
  std::string getRegion() const { return m_region; }
  std::string getAuthor() const { return m_author; }

  bool setName(const std::string& name);
  bool setComment(const std::string& comment);
  bool setType(const std::string& type);
  bool setRegion(const std::string& region);
  bool setOrigin(const std::string& origin);
  bool setAuthor(const std::string& author);
  bool setDescription(const std::string& description);

  uint64_t getNID() const { return m_nid; }
  bool setNID(const unsigned long long& nid);

  boost::uuids::uuid getUuid() const;
  void setUuid(const boost::uuids::uuid& uuid);
  bool hasUuid() const;

  boost::posix_time::ptime getCreationTime() const { return m_creationTime; }
  bool setCreationTime(const boost::posix_time::ptime& t);
  boost::posix_time::ptime getModificationTime() const { return m_modificationTime; }
  bool setModificationTime(const boost::posix_time::ptime& t);

  const std::vector<TrackImageFile>& getImages() const { return m_images; }
  bool setImages(const std::vector<TrackImageFile>& images);

  const StaticTrackStatistics& getStatistics() const { return m_statistics; }
  bool setStatistics(const StaticTrackStatistics& statistics);

  uint32_t createTrackSegment();
  uint32_t getTrackSegmentCount() const { return static_cast<uint32_t>(m_segments.size()); }
  TrackSegment* getTrackSegment(unsigned int index);
  const TrackSegment* getTrackSegment(unsigned int index) const;

  // Kept as the segments change: no walk over them.
  uint32_t calculateSampleCount() const { return static_cast<uint32_t>(m_sampleCount); }
  // Sample index counts over all segments; a look-up finds its segment by
  // a binary search over their first indices.
  void calculateLatLonHeight(unsigned int index, float& latitude, float& longitude, float& height,
                             float& accuracy, boost::posix_time::ptime& time) const;
  std::vector<TrackSample> getLastSamples(std::size_t n) const;
  // Samples first, first + 1, ... in order, at most count of them, into out
  // (cleared first).
  void copySamples(std::size_t first, std::size_t count, std::vector<TrackSample>& out) const;
  TrackSample getLastSample() const;
  void clear();

  // Read and written directly by the track manager.
  bool m_temporary = false;
  float m_samplingDistance = 0.0f;
  bool m_rendering = false;

private:
  friend class TrackSegment;

  void touch();
  void segmentCountChanged(const TrackSegment& segment, uint32_t before, uint32_t after);
  // The segment holding sample index, and the index of its first sample;
  // -1 past the last sample.
  std::ptrdiff_t findSegment(std::size_t index, std::size_t& first) const;

  // In a deque: a segment never moves (its samples point back here), and
  // a million one-point segments take no heap block each for themselves.
  std::deque<TrackSegment> m_segments;
  std::size_t m_sampleCount = 0;
  // The index of each segment's first sample, made when a look-up needs it
  // and kept while only the last segment changes. Under the manager's lock
  // like everything else here.
  mutable std::vector<std::size_t> m_segmentStarts;
  mutable bool m_segmentStartsValid = true;
  std::string m_description;
  std::string m_comment;
  std::string m_name;
  std::string m_type;
  std::string m_origin;
  std::string m_region;
  std::string m_author;
  uint64_t m_nid = 0xFFFFFFFFFFFFFFFFull;
  boost::uuids::uuid m_uuid{};
  boost::posix_time::ptime m_creationTime;
  boost::posix_time::ptime m_modificationTime;
  StaticTrackStatistics m_statistics;
  std::vector<TrackImageFile> m_images;
};
