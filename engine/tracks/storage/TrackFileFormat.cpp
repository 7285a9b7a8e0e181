#include "engine/tracks/storage/TrackFileFormat.h"

#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/FourCC.h"
#include "engine/tracks/model/TrackLog.h"
#include "engine/tracks/storage/TrackFiles.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
using boost::uuids::uuid;
using trackFiles::ReadError;

namespace {

constexpr std::uint32_t kTrackCode = utils::makeFourCC('T', 'r', 'c', 'k');
constexpr std::uint32_t kIndexCode = utils::makeFourCC('i', 'd', 'x', 'T');

const pt::ptime& epoch() {
  static const pt::ptime s_epoch(boost::gregorian::date(1970, 1, 1));
  return s_epoch;
}

// Stored times made straight from their tick count: every sample of a
// loaded track passes here, and adding a duration to the epoch would check
// both for special values first.
class MillisecondClock {
public:
  MillisecondClock()
      : m_epochTicks(Rep(boost::gregorian::date(1970, 1, 1), pt::time_duration(0, 0, 0)).time_count()),
        m_first((pt::ptime(boost::gregorian::date(1400, 1, 1)) - epoch()).total_milliseconds()),
        m_last((pt::ptime(boost::gregorian::date(9999, 12, 31)) - epoch()).total_milliseconds()) {}

  pt::ptime time(std::int64_t ms) const { return timeOfNormal(normal(ms)); }

  // The one stored value for the time ms stands for: ms itself, or
  // NotATimeMilliseconds for every value that stands for no time. Two such
  // values are equal exactly when their times are, and order as their
  // times do unless one is no time. Beyond the calendar's years 1400 to
  // 9999 no time can be made: such a value stands for no time rather than
  // failing the whole track.
  std::int64_t normal(std::int64_t ms) const {
    return (ms >= m_first && ms <= m_last) || ms == TrackFileFormat::MinusInfinityMilliseconds
               ? ms
               : TrackFileFormat::NotATimeMilliseconds;
  }
  pt::ptime timeOfNormal(std::int64_t ms) const {
    if (ms == TrackFileFormat::NotATimeMilliseconds) return pt::ptime(pt::not_a_date_time);
    if (ms == TrackFileFormat::MinusInfinityMilliseconds) return pt::ptime(pt::neg_infin);
    return calendarTime(ms);
  }

  // The calendar's values, first() to last(), and their times.
  std::int64_t first() const { return m_first; }
  std::int64_t last() const { return m_last; }
  pt::ptime calendarTime(std::int64_t ms) const { return pt::ptime(Rep(m_epochTicks + ms * TicksPerMillisecond)); }

private:
  using Rep = pt::ptime::time_rep_type;
  static constexpr std::int64_t TicksPerMillisecond = pt::time_duration::ticks_per_second() / 1000;
  std::int64_t m_epochTicks;
  std::int64_t m_first;
  std::int64_t m_last;
};

const MillisecondClock& millisecondClock() {
  static const MillisecondClock s_clock;
  return s_clock;
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool parseUuid(const std::string& text, uuid& out) {
  if (text.size() != 36) return false;
  unsigned byte = 0;
  int nibbles = 0;
  std::uint8_t value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    value = static_cast<std::uint8_t>(value << 4 | digit);
    if (++nibbles == 2) {
      out.data[byte++] = value;
      nibbles = 0;
      value = 0;
    }
  }
  return true;
}

// ---- little-endian appenders for the writer ----

template <typename T> void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// A sample on file: latitude, longitude, height, accuracy (floats), then
// its time in milliseconds.
constexpr std::size_t kSampleRecordBytes = 4 * sizeof(float) + sizeof(std::int64_t);

void putString(std::string& out, const std::string& text) {
  put(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// An istream over bytes it does not own, so that the records' own
// fromBinary readers and the bulk sample reader share one position.
class MemoryBuffer : public std::streambuf {
public:
  MemoryBuffer(const char* data, std::size_t size) {
    char* p = const_cast<char*>(data);
    setg(p, p, p + size);
  }
  std::size_t left() const { return static_cast<std::size_t>(egptr() - gptr()); }
  const char* current() const { return gptr(); }
  void skip(std::size_t n) { setg(eback(), gptr() + n, egptr()); }

protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const char* base = dir == std::ios_base::beg ? eback() : dir == std::ios_base::cur ? gptr() : egptr();
    const char* target = base + off;
    if (target < eback() || target > egptr()) return pos_type(off_type(-1));
    setg(eback(), const_cast<char*>(target), egptr());
    return pos_type(target - eback());
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

template <typename T> T take(std::istream& in) {
  T value{};
  binarystream::read(in, value);
  if (!in) throw std::runtime_error(ReadError);
  return value;
}

bool isInside(const fs::path& full, const fs::path& folder) {
  const fs::path relative = full.lexically_relative(folder);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

bool isPlainRelative(const fs::path& path) {
  if (path.empty() || path.is_absolute()) return false;
  for (const fs::path& part : path)
    if (part == ".." || part == "." || part == "/") return false;
  return true;
}

} // namespace

// ---- names ----

uuid TrackFileFormat::trackFileUuid(const fs::path& path) {
  uuid id{};
  if (!parseUuid(path.stem().string(), id))
    throw std::runtime_error("invalid track file name " + trackFiles::quoted(path.filename()));
  return id;
}

bool TrackFileFormat::isValidTrackFilename(const fs::path& path) {
  uuid id{};
  return parseUuid(path.stem().string(), id);
}

bool TrackFileFormat::isTrackFile(const fs::path& path) {
  return lowerCase(path.extension().string()) == ".track";
}

bool TrackFileFormat::isTrackBackup(const fs::path& path) {
  return lowerCase(path.extension().string()) == ".trackbak";
}

// ---- times ----

std::int64_t TrackFileFormat::toMilliseconds(const pt::ptime& time) {
  if (time.is_not_a_date_time() || time.is_pos_infinity()) return NotATimeMilliseconds;
  if (time.is_neg_infinity()) return MinusInfinityMilliseconds;
  return (time - epoch()).total_microseconds() / 1000;
}

pt::ptime TrackFileFormat::fromMilliseconds(std::int64_t ms) { return millisecondClock().time(ms); }

// ---- the file forms ----

std::string TrackFileFormat::encodeTrack(const TrackLog& track) {
  std::string out;
  // Each segment adds its count: a million one-point segments would
  // otherwise outgrow the reservation and copy the whole file once more.
  out.reserve(256 + std::size_t(track.calculateSampleCount()) * kSampleRecordBytes +
              std::size_t(track.getTrackSegmentCount()) * sizeof(std::uint32_t));
  put(out, kTrackCode);
  put(out, Version);
  putString(out, track.getName());
  putString(out, track.getDescription());
  putString(out, track.getComment());
  putString(out, track.getType());
  putString(out, track.getRegion());
  putString(out, track.getAuthor());
  {
    std::ostringstream records;
    binarystream::write(records, static_cast<std::uint32_t>(track.getImages().size()));
    for (const TrackImageFile& image : track.getImages()) image.toBinary(records);
    out.append(records.str());
  }
  put(out, toMilliseconds(track.getCreationTime()));
  put(out, toMilliseconds(track.getModificationTime()));
  putString(out, track.getOrigin());
  put(out, static_cast<std::uint64_t>(track.getNID()));
  {
    std::ostringstream record;
    track.getStatistics().toBinary(record);
    out.append(record.str());
  }
  put(out, track.m_samplingDistance);
  put(out, track.getTrackSegmentCount());
  for (unsigned s = 0; s < track.getTrackSegmentCount(); ++s) {
    const TrackSegment& segment = *track.getTrackSegment(s);
    const std::uint32_t count = segment.getSampleCount();
    put(out, count);
    // Fixed-size records written in place: the string grows once per
    // segment instead of five times per sample.
    const std::size_t start = out.size();
    out.resize(start + std::size_t(count) * kSampleRecordBytes);
    char* record = &out[start];
    for (std::uint32_t i = 0; i < count; ++i, record += kSampleRecordBytes) {
      const TrackSample& sample = segment.getTrackSample(i);
      const std::int64_t milliseconds = toMilliseconds(sample.time);
      std::memcpy(record, &sample.latitude, sizeof(float));
      std::memcpy(record + 4, &sample.longitude, sizeof(float));
      std::memcpy(record + 8, &sample.height, sizeof(float));
      std::memcpy(record + 12, &sample.accuracy, sizeof(float));
      std::memcpy(record + 16, &milliseconds, sizeof(milliseconds));
    }
  }
  return out;
}

std::unique_ptr<TrackLog> TrackFileFormat::decodeTrack(const char* data, std::size_t size,
                                                             const uuid& id,
                                                             const fs::path& imagesFolder) {
  // A track without a uuid could never join the table.
  if (id.is_nil()) throw std::runtime_error("the nil uuid names no track");
  auto track = std::make_unique<TrackLog>(std::string(), false);
  track->setUuid(id);
  MemoryBuffer buffer(data, size);
  std::istream in(&buffer);

  if (take<std::uint32_t>(in) != kTrackCode) throw std::runtime_error("invalid track file FourCC");
  const std::int32_t version = take<std::int32_t>(in);
  if (version < 1 || version > Version)
    throw std::runtime_error("unknown track file version");

  if (version >= 3) track->setName(take<std::string>(in));
  track->setDescription(take<std::string>(in));
  track->setComment(take<std::string>(in));

  if (version <= 3) {
    // The creation time used to travel in the description.
    const std::string text = track->getDescription();
    // Eighteen digits reach far beyond the calendar and never overflow.
    if (!text.empty() && text.size() <= 18 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const pt::ptime created = fromMilliseconds(std::stoll(text));
      if (!created.is_special()) track->setCreationTime(created);
    }
  } else {
    track->setType(take<std::string>(in));
    if (version >= 9) track->setRegion(take<std::string>(in));
    if (version >= 10) track->setAuthor(take<std::string>(in));
    if (version >= 11) {
      const std::uint32_t count = take<std::uint32_t>(in);
      // A record takes at least 4 bytes.
      if (count > buffer.left() / 4) throw std::runtime_error(ReadError);
      std::vector<TrackImageFile> images;
      images.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        TrackImageFile image;
        image.fromBinary(in);
        if (!in) throw std::runtime_error(ReadError);
        images.push_back(std::move(image));
      }
      if (!images.empty() && !imagesFolder.empty()) images = confineImages(images, imagesFolder);
      track->setImages(images);
    }
    track->setCreationTime(fromMilliseconds(take<std::int64_t>(in)));
  }

  pt::ptime modified = track->getModificationTime();
  if (version >= 5) modified = fromMilliseconds(take<std::int64_t>(in));
  if (version >= 6) {
    track->setOrigin(take<std::string>(in));
    track->setNID(take<std::uint64_t>(in));
  }
  if (version >= 7) {
    StaticTrackStatistics statistics;
    statistics.fromBinary(in);
    if (!in) throw std::runtime_error(ReadError);
    track->setStatistics(statistics);
  }
  if (version >= 8) track->m_samplingDistance = take<float>(in);

  const std::uint32_t segments = take<std::uint32_t>(in);
  if (segments > buffer.left() / 4) throw std::runtime_error(ReadError);
  for (std::uint32_t s = 0; s < segments; ++s) {
    TrackSegment* segment = track->getTrackSegment(track->createTrackSegment());
    const std::uint32_t samples = take<std::uint32_t>(in);
    if (version == 1) {
      for (std::uint32_t i = 0; i < samples; ++i) {
        float v[4];
        for (float& f : v) f = take<float>(in);
        const std::string text = take<std::string>(in);
        pt::ptime time;
        try {
          time = pt::from_iso_string(text);
        } catch (const std::exception&) {
          throw std::runtime_error("invalid sample time \"" + text + "\"");
        }
        if (time.is_special()) throw std::runtime_error("invalid sample time \"" + text + "\"");
        segment->addSample(v[0], v[1], v[2], v[3], time, false);
      }
      continue;
    }
    if (samples > buffer.left() / kSampleRecordBytes) throw std::runtime_error(ReadError);
    const char* p = buffer.current();
    const MillisecondClock& clock = millisecondClock();
    // Decoded straight into the segment's store, and judged in the same
    // pass on the stored values, which is what the segment would otherwise
    // do on the samples in a second one. A sample has no time when its
    // value is no time or 0, the epoch (trackClock::isUntimed).
    const std::int64_t last = clock.last();
    std::int64_t previousTime = std::numeric_limits<std::int64_t>::min(); // no stored value
    std::int64_t lastTimed = std::numeric_limits<std::int64_t>::min();
    // A calendar value above this one is later than every time before it
    // and equals none: most samples need no other check.
    std::int64_t above = clock.first() - 1;
    segment->fillMadeBy(samples, [&](TrackSample* place, std::size_t n, TrackSegment::MadeRun& run) {
      for (std::size_t i = 0; i < n; ++i, p += kSampleRecordBytes) {
        float v[4];
        std::int64_t ms;
        std::memcpy(v, p, sizeof v);
        std::memcpy(&ms, p + sizeof v, sizeof ms);
        if (ms > above && ms <= last && ms != 0) {
          new (place + i) TrackSample(v[0], v[1], v[2], v[3], clock.calendarTime(ms));
          previousTime = lastTimed = above = ms;
          continue;
        }
        const std::int64_t time = clock.normal(ms);
        new (place + i) TrackSample(v[0], v[1], v[2], v[3], clock.timeOfNormal(time));
        // Only neighbours of one time can be equal; their floats compare as
        // floats (a NaN never equals, +0 equals -0), with the record just
        // before this one.
        if (time == previousTime) {
          float w[4];
          std::memcpy(w, p - kSampleRecordBytes, sizeof w);
          if (v[0] == w[0] && v[1] == w[1] && v[2] == w[2] && v[3] == w[3]) run.copies = true;
        }
        previousTime = time;
        if (time == TrackFileFormat::NotATimeMilliseconds || time == 0) {
          run.untimed = true;
          continue;
        }
        if (time < lastTimed) run.inOrder = false;
        lastTimed = time;
        above = std::max(time, clock.first() - 1);
      }
    });
    buffer.skip(std::size_t(samples) * kSampleRecordBytes);
  }
  track->setModificationTime(modified);
  return track;
}

std::string TrackFileFormat::encodeIndex(const std::vector<uuid>& uuids) {
  std::string out;
  out.reserve(8 + 16 * uuids.size());
  put(out, kIndexCode);
  put(out, static_cast<std::uint32_t>(uuids.size()));
  for (const uuid& id : uuids) out.append(reinterpret_cast<const char*>(id.data), 16);
  return out;
}

std::vector<uuid> TrackFileFormat::decodeIndex(const char* data, std::size_t size) {
  MemoryBuffer buffer(data, size);
  std::istream in(&buffer);
  if (take<std::uint32_t>(in) != kIndexCode) throw std::runtime_error("invalid index file FourCC");
  const std::uint32_t count = take<std::uint32_t>(in);
  if (count > buffer.left() / 16) throw std::runtime_error(ReadError);
  std::vector<uuid> list(count);
  for (uuid& id : list) {
    std::memcpy(id.data, buffer.current(), 16);
    buffer.skip(16);
  }
  return list;
}

std::vector<TrackImageFile> TrackFileFormat::confineImages(const std::vector<TrackImageFile>& images,
                                                             const fs::path& base) {
  std::vector<TrackImageFile> out;
  out.reserve(images.size());
  for (const TrackImageFile& image : images) {
    boost::system::error_code ec;
    const fs::path full = fs::canonical(image.relativePath, base, ec);
    if (!ec && isInside(full, base)) {
      out.emplace_back(image.fid, base, full.lexically_relative(base), image.removed);
      continue;
    }
    if (trackFiles::normalForm(image.basePath) == base && isPlainRelative(image.relativePath)) {
      out.push_back(image);
      continue;
    }
    // Anything else keeps only its file name inside the images folder.
    const fs::path name = image.relativePath.filename();
    if (isPlainRelative(name))
      out.emplace_back(image.fid, base, name, image.removed);
    else
      out.emplace_back(image.fid, base, fs::path(), true);
  }
  return out;
}

