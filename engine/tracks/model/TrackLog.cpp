/*
 * Stores a track as segments of samples and finds samples by an index over the whole track. A
 * single sample enters through addSample, which puts a late one at its place in time, trims the
 * segment to its span and then reports the new count to the owning track. The track keeps the sum
 * of these counts and a list of first indices per segment, which findSegment rebuilds once it is
 * stale. Nothing here takes a lock, so the owner must serialise the calls.
 */
#include "engine/tracks/model/TrackLog.h"

#include "engine/foundation/util/Log.h"
#include "engine/tracks/model/TrackClock.h"
#include "engine/tracks/model/TrackKeys.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pt = boost::posix_time;

namespace {
// One day. Segments of temporary tracks get this span; the others get 0, which turns trimming off.
constexpr unsigned int kTemporarySpanSeconds = 86400;
const char* const kLatLongSrs = "+proj=latlong +datum=wgs84 +ellps=wgs84";
} // namespace

// ---- TrackSegment ----

TrackSegment::TrackSegment(TrackStatistics* statistics, unsigned int maximumSpan)
    : m_maximumSpan(maximumSpan), m_statistics(statistics) {}

// Returns false only for a late sample with rejectOlder set, and then nothing has changed. True
// does not promise that the sample is stored: it may be dropped as an exact copy or trimmed away
// at once.
bool TrackSegment::addSample(float latitude, float longitude, float height, float accuracy,
                             const pt::ptime& time, bool rejectOlder) {
  TrackSample sample(latitude, longitude, height, accuracy, time);
  // A sample without a time has no place in time: it stays where it comes,
  // so that the line keeps the order the samples were given in.
  const bool untimed = trackClock::isUntimed(time);
  // Without a last timed sample the time check is skipped and the sample is appended.
  const TrackSample* last = untimed ? nullptr : lastTimedSample();
  if (last && time < last->time) {
    if (rejectOlder) {
      LOG_WARNING(50, "Track sample with timestamp older than the last sample: tried to insert "
                      "sample with timestamp "
                          << time << "; last sample has a timestamp of " << last->time);
      return false;
    }
    // A late fix lands at its place in time, after samples of the same time
    // (what a stable sort of the appended sample gives, without the sort).
    std::size_t k = 0;
    // The binary search needs times in ascending order, which samples without a time would break.
    // For times 10, 20, 20, 30 a new 20 gets k = 3, after its equals.
    if (!m_holdsUntimed) {
      k = static_cast<std::size_t>(std::upper_bound(m_samples.begin(), m_samples.end(), sample, TimeStampCompare()) -
                                   m_samples.begin());
    } else {
      // Samples without a time are passed over: the new one goes after the
      // last timed sample not later than it.
      k = m_samples.size();
      while (k > 0 && (trackClock::isUntimed(m_samples[k - 1].time) || time < m_samples[k - 1].time)) --k;
    }
    m_samples.insert(m_samples.begin() + static_cast<std::ptrdiff_t>(k), sample);
    // Exact copies that are now neighbours go, the first of each run stays.
    if (m_mayHoldCopies) {
      // Earlier appends may have left copies anywhere, so the whole segment is swept once. After
      // that only the two neighbours of a new sample need a look.
      m_samples.erase(std::unique(m_samples.begin(), m_samples.end()), m_samples.end());
      m_mayHoldCopies = false;
    } else if (k > 0 && m_samples[k - 1] == m_samples[k]) {
      m_samples.erase(m_samples.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (k + 1 < m_samples.size() && m_samples[k + 1] == m_samples[k]) {
      m_samples.erase(m_samples.begin() + static_cast<std::ptrdiff_t>(k + 1));
    }
  } else {
    // Copies are stored on this path; remember it for the next sort-in.
    if (!m_samples.empty() && m_samples.back() == sample) m_mayHoldCopies = true;
    if (untimed) m_holdsUntimed = true;
    m_samples.push_back(sample);
  }
  // Trimming comes before counting, so the track hears of the net change once.
  trimToSpan();
  countSamples();
  return true;
}

// m_counted is the count the track was last told. The track's sum stays right only if each change
// of m_samples is followed by this call.
void TrackSegment::countSamples() {
  const uint32_t now = getSampleCount();
  if (now == m_counted) return;
  if (m_track) m_track->segmentCountChanged(*this, m_counted, now);
  m_counted = now;
}

// Looks back past samples without a time and gives null if there is no timed one. The pointer
// leads into m_samples, so use it before anything is inserted or removed.
const TrackSample* TrackSegment::lastTimedSample() const {
  if (m_samples.empty()) return nullptr;
  if (!m_holdsUntimed) return &m_samples.back();
  for (std::size_t k = m_samples.size(); k > 0; --k)
    if (!trackClock::isUntimed(m_samples[k - 1].time)) return &m_samples[k - 1];
  return nullptr;
}

bool TrackSegment::addSample(float latitude, float longitude, float height) {
  // Samples are sorted in and not rejected here, so a clock that was set back loses none of them.
  return addSample(latitude, longitude, height, -1.0f, trackClock::now(), false);
}

// The captured pointer moves on with each run: for runs of 4 and 2 samples, the second starts at
// input 4.
void TrackSegment::appendSamples(const TrackSample* samples, std::size_t count) {
  appendSamplesMadeBy(count, [&samples](TrackSample* place, std::size_t n) {
    std::memcpy(static_cast<void*>(place), samples, n * sizeof(TrackSample));
    samples += n;
  });
}

// Takes the samples from first to the end out and adds them again one by one, so each finds its
// place in time. The copy is needed because the erase destroys the originals. Every addSample also
// reports the count, which brings the track's sum up to date.
void TrackSegment::sortInFrom(std::size_t first) {
  const std::vector<TrackSample> late(m_samples.begin() + static_cast<std::ptrdiff_t>(first),
                                      m_samples.end());
  m_samples.erase(m_samples.begin() + static_cast<std::ptrdiff_t>(first), m_samples.end());
  for (const TrackSample& s : late) addSample(s.latitude, s.longitude, s.height, s.accuracy, s.time, false);
}

void TrackSegment::trimToSpan() {
  if (m_maximumSpan == 0) return;
  // Stops at one sample, so trimming never empties a segment.
  while (m_samples.size() >= 2) {
    const pt::ptime& first = m_samples.front().time;
    const pt::ptime& last = m_samples.back().time;
    // Without two real times there is no span to measure; keep the samples.
    if (first.is_special() || last.is_special() || trackClock::isUntimed(first) || trackClock::isUntimed(last)) break;
    // Fractions of a second are cut off: with a span of 86400, a distance of 86399.9 seconds stays
    // and one of exactly 86400 loses its first sample.
    if ((last - first).total_seconds() < static_cast<long long>(m_maximumSpan)) break;
    m_samples.pop_front();
  }
}

const TrackSample& TrackSegment::getTrackSample(unsigned int i) const {
  if (i >= m_samples.size()) throw std::out_of_range("Track index out of range.");
  return m_samples[i];
}

void TrackSegment::getLatLonHeight(unsigned int i, float& latitude, float& longitude,
                                   float& height) const {
  const TrackSample& s = getTrackSample(i);
  latitude = s.latitude;
  longitude = s.longitude;
  height = s.height;
}

float TrackSegment::getAccuracy(unsigned int i) const { return getTrackSample(i).accuracy; }

pt::ptime TrackSegment::getTimeStamp(unsigned int i) const { return getTrackSample(i).time; }

// Builds a new line on each call, so samples added later do not show in it. Longitude goes first,
// the reverse of the order addSample takes.
std::shared_ptr<ResidentLineString3<float>> TrackSegment::getGeometry() const {
  auto line = std::make_shared<ResidentLineString3<float>>(kLatLongSrs);
  line->getVertices().reserve(m_samples.size());
  for (const TrackSample& s : m_samples)
    line->getVertices().emplace_back(s.longitude, s.latitude, s.height);
  return line;
}

// ---- TrackLog ----

TrackLog::TrackLog(const std::string& text, bool temporary)
    : m_temporary(temporary), m_description(text), m_type(trackKeys::TypeUndefined),
      m_origin(trackKeys::OriginUserTracking), m_creationTime(trackClock::nowSeconds()),
      m_modificationTime(boost::gregorian::date(1970, 1, 1)) {}

// The number is stored as the description, which TrackSessionIndex::sessionOf parses back: 42
// becomes "42" and then 42 again. The author must be given here, as setAuthor refuses this origin.
TrackLog::TrackLog(const unsigned int& number, const std::string& text)
    : m_description(std::to_string(number)), m_type(trackKeys::TypeUndefined),
      m_origin(trackKeys::OriginMLTSession), m_author(text),
      m_creationTime(trackClock::nowSeconds()),
      m_modificationTime(boost::gregorian::date(1970, 1, 1)) {}

TrackLog::~TrackLog() = default;

void TrackLog::touch() {
  pt::ptime t = trackClock::nowSeconds();
  if (t != m_modificationTime) m_modificationTime = t;
}

namespace {
// Tells the setters whether the value differs, so that setting an equal one leaves the
// modification time alone.
bool assignChanged(std::string& field, const std::string& value) {
  if (field == value) return false;
  field = value;
  return true;
}
} // namespace

bool TrackLog::setName(const std::string& name) {
  if (!assignChanged(m_name, name)) return false;
  touch();
  return true;
}

bool TrackLog::setComment(const std::string& comment) {
  if (!assignChanged(m_comment, comment)) return false;
  touch();
  return true;
}

bool TrackLog::setType(const std::string& type) {
  if (!assignChanged(m_type, type)) return false;
  touch();
  return true;
}

bool TrackLog::setRegion(const std::string& region) {
  if (!assignChanged(m_region, region)) return false;
  touch();
  return true;
}

bool TrackLog::setOrigin(const std::string& origin) {
  // The origin and the description together name the session, so both are fixed once the origin is
  // this one.
  if (m_origin == trackKeys::OriginMLTSession) return false;
  if (!assignChanged(m_origin, origin)) return false;
  touch();
  return true;
}

bool TrackLog::setAuthor(const std::string& author) {
  // An author is set once; live tracks of other users keep theirs.
  if (author == m_author || !m_author.empty() || m_origin == trackKeys::OriginMLTSession)
    return false;
  m_author = author;
  touch();
  return true;
}

// Returns true for an equal text too, and does not touch the modification time.
bool TrackLog::setDescription(const std::string& description) {
  if (m_origin == trackKeys::OriginMLTSession) return false;
  m_description = description;
  return true;
}

// This setter and those for creation time, images and statistics report a change without calling
// touch().
bool TrackLog::setNID(const unsigned long long& nid) {
  if (m_nid == nid) return false;
  m_nid = nid;
  return true;
}

bool TrackLog::hasUuid() const { return !m_uuid.is_nil(); }

boost::uuids::uuid TrackLog::getUuid() const {
  if (m_uuid.is_nil()) throw std::runtime_error("Trying to get uuid but it is not yet set!");
  return m_uuid;
}

// A nil uuid stands for none, so passing nil leaves the track open for a later call. getUuid
// throws until one is set; ask hasUuid first.
void TrackLog::setUuid(const boost::uuids::uuid& uuid) {
  if (!m_uuid.is_nil()) throw std::runtime_error("Trying to set uuid but it is already set!");
  m_uuid = uuid;
}

bool TrackLog::setCreationTime(const pt::ptime& t) {
  if (m_creationTime == t) return false;
  m_creationTime = t;
  return true;
}

bool TrackLog::setModificationTime(const pt::ptime& t) {
  if (m_modificationTime == t) return false;
  m_modificationTime = t;
  return true;
}

bool TrackLog::setImages(const std::vector<TrackImageFile>& images) {
  if (m_images == images) return false;
  m_images = images;
  return true;
}

bool TrackLog::setStatistics(const StaticTrackStatistics& statistics) {
  if (m_statistics == statistics) return false;
  m_statistics = statistics;
  return true;
}

uint32_t TrackLog::createTrackSegment() {
  m_segments.emplace_back(nullptr, m_temporary ? kTemporarySpanSeconds : 0);
  // The segment reports its counts through this pointer, so the track must stay at its address
  // while it has segments.
  m_segments.back().m_track = this;
  // A new last segment starts where the samples end now: after segments of 3 and 4 samples it gets
  // 7, and a valid list stays valid.
  if (m_segmentStartsValid) m_segmentStarts.push_back(m_sampleCount);
  return static_cast<uint32_t>(m_segments.size() - 1);
}

// The pointer is good at most until clear(), which destroys the segments.
TrackSegment* TrackLog::getTrackSegment(unsigned int index) {
  if (index >= m_segments.size())
    throw std::out_of_range("Out of bounds access in Track segment array");
  return &m_segments[index];
}

const TrackSegment* TrackLog::getTrackSegment(unsigned int index) const {
  if (index >= m_segments.size())
    throw std::out_of_range("Out of bounds access in Track segment array");
  return &m_segments[index];
}

void TrackLog::segmentCountChanged(const TrackSegment& segment, uint32_t before, uint32_t after) {
  // Subtracting first matters: after - before is 32-bit unsigned and would wrap when a segment
  // shrinks, as in 3 - 5.
  m_sampleCount = m_sampleCount - before + after;
  // The last segment's first index stays; any other's change moves the
  // first indices of those after it.
  if (&segment != &m_segments.back()) {
    m_segmentStartsValid = false;
    m_segmentStarts.clear();
  }
}

// Gives the segment holding the index and sets first to that segment's first index, or gives -1
// past the end and leaves first alone. It may rebuild the list although it is const, so concurrent
// readers need the owner's lock too.
std::ptrdiff_t TrackLog::findSegment(std::size_t index, std::size_t& first) const {
  if (index >= m_sampleCount) return -1;
  if (!m_segmentStartsValid) {
    m_segmentStarts.clear();
    m_segmentStarts.reserve(m_segments.size());
    std::size_t start = 0;
    for (const TrackSegment& segment : m_segments) {
      m_segmentStarts.push_back(start);
      start += segment.getSampleCount();
    }
    m_segmentStartsValid = true;
  }
  // The last segment starting at or before index: empty segments before it
  // start where it does.
  const auto after = std::upper_bound(m_segmentStarts.begin(), m_segmentStarts.end(), index);
  // The first start is 0, so s is never negative here. With starts 0, 3, 3 and index 3 the result
  // is 2, which skips the empty segment 1.
  const std::ptrdiff_t s = (after - m_segmentStarts.begin()) - 1;
  first = m_segmentStarts[static_cast<std::size_t>(s)];
  return s;
}

void TrackLog::calculateLatLonHeight(unsigned int index, float& latitude, float& longitude,
                                     float& height, float& accuracy, pt::ptime& time) const {
  std::size_t first = 0;
  const std::ptrdiff_t s = findSegment(index, first);
  // An index past the end leaves all the outputs as the caller set them.
  if (s < 0) return;
  const TrackSample& sample =
      m_segments[static_cast<std::size_t>(s)].getTrackSample(static_cast<unsigned>(index - first));
  latitude = sample.latitude;
  longitude = sample.longitude;
  height = sample.height;
  accuracy = sample.accuracy;
  time = sample.time;
}

// Collects from the newest sample back and then reverses. With segments of 3 and 2 samples and n =
// 4, it returns indices 1 to 4 in track order.
std::vector<TrackSample> TrackLog::getLastSamples(std::size_t n) const {
  std::vector<TrackSample> out;
  for (auto seg = m_segments.rbegin(); seg != m_segments.rend() && out.size() < n; ++seg) {
    for (uint32_t i = seg->getSampleCount(); i > 0 && out.size() < n; --i)
      out.push_back(seg->getTrackSample(i - 1));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void TrackLog::copySamples(std::size_t first, std::size_t count,
                           std::vector<TrackSample>& out) const {
  out.clear();
  std::size_t start = 0;
  const std::ptrdiff_t from = findSegment(first, start);
  if (from < 0) return;
  first -= start;
  for (auto segment = m_segments.begin() + from; segment != m_segments.end() && out.size() < count; ++segment) {
    // The end index within this segment. For segments of 3 and 4 samples, first 1 and count 4, the
    // first segment gives 1 and 2 (n = 3) and the second gives 0 and 1 (n = 2).
    const std::size_t n = std::min<std::size_t>(segment->getSampleCount(), first + (count - out.size()));
    for (std::size_t i = first; i < n; ++i) out.push_back(segment->m_samples[i]);
    first = 0;
  }
}

TrackSample TrackLog::getLastSample() const {
  for (auto seg = m_segments.rbegin(); seg != m_segments.rend(); ++seg) {
    uint32_t n = seg->getSampleCount();
    if (n > 0) return seg->getTrackSample(n - 1);
  }
  // Only a track without samples gets here; empty segments at the end are passed over.
  TrackSample empty;
  empty.accuracy = 0.0f;
  return empty;
}

void TrackLog::clear() {
  m_segments.clear();
  m_sampleCount = 0;
  m_segmentStarts.clear();
  // An empty list is right for no segments, so the next createTrackSegment can extend it from 0.
  m_segmentStartsValid = true;
}
