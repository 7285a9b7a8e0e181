#include "engine/tracks/MultiFileTrackManager.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/BinaryStream.h"
#include "engine/foundation/util/FourCC.h"
#include "engine/foundation/util/Log.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
using boost::uuids::uuid;

namespace {

constexpr std::uint32_t kTrackCode = utils::makeFourCC('T', 'r', 'c', 'k');
constexpr std::uint32_t kIndexCode = utils::makeFourCC('i', 'd', 'x', 'T');
const char* const kOpenReadError = "IStreamWrapper: error opening file stream";
const char* const kReadError = "IStreamWrapper::read: error during input";
const char* const kOpenWriteError = "OStreamWrapper: error opening file stream";
const char* const kWriteError = "OStreamWrapper::write: error during output";
const char* const kTemporarySuffix = ".tmp";

const pt::ptime& epoch() {
  static const pt::ptime s_epoch(boost::gregorian::date(1970, 1, 1));
  return s_epoch;
}

// A path as log lines show it: in double quotes, '"' and '&' escaped by '&'.
std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '&') out.push_back('&');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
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
  if (!in) throw std::runtime_error(kReadError);
  return value;
}

std::string readWholeFile(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error(kOpenReadError);
  // One read of the size the file has now, then whatever it grew by.
  std::string bytes;
  boost::system::error_code ec;
  const auto expected = fs::file_size(path, ec);
  if (!ec && expected < (std::uintmax_t(1) << 31)) bytes.resize(static_cast<std::size_t>(expected));
  bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file));
  char chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw std::runtime_error(kReadError);
  return bytes;
}

// Writes bytes to path + ".tmp" and renames that over path, so that path
// holds either its old or its new content whenever the process stops.
void writeFileAtomically(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = path.string() + kTemporarySuffix;
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw std::runtime_error(kOpenWriteError);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    boost::system::error_code ignored;
    fs::remove(temporary, ignored);
    throw std::runtime_error(kWriteError);
  }
  fs::rename(temporary, path);
}

// The same path, compared component by component, without "." and "..".
fs::path normalForm(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.empty() && normal.filename() == ".") normal.remove_filename();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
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

// ---- construction ----

MultiFileTrackManager::MultiFileTrackManager(
    std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<KorvaneRendererAPI> renderer,
    std::shared_ptr<GeoProcessingAPI> geoprocessing, std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
    std::shared_ptr<GeographyAPI> geography,
    std::shared_ptr<ServerCommunicationAPI> serverCommunication)
    : TrackManagerAPI(configuration, std::move(renderer), std::move(geoprocessing),
                      std::move(shapeDatabase), std::move(geography), std::move(serverCommunication)),
      m_configurationService(std::move(configuration)),
      m_uuidEngine(std::random_device{}()), m_uuidGenerator(&m_uuidEngine) {
  if (!m_configurationService) throw std::runtime_error("The track storage needs a configuration.");
  const std::string folder = m_configurationService->getConfiguration().get<std::string>(
      "MULTI_FILE_TRACK_MANAGER/STORAGE_DIRECTORY", std::string("tracks"));
  PathConfig& paths = m_configurationService->getPaths();
  fs::path location(folder);
  if (!location.is_absolute()) location = paths.getApplicationDataPath("") / location;
  m_storageLocation = location;
  m_baseStorageLocation = location;
  boost::system::error_code ec;
  // The folder may not exist yet (the first photo makes it); image records
  // are kept inside it all the same.
  fs::path images = fs::weakly_canonical(fs::absolute(paths.getTrackImagesPath()), ec);
  if (!ec) m_imagesFolder = images;
  openStorageDirectory();
  postInit();
}

MultiFileTrackManager::~MultiFileTrackManager() { shutDownLiveTracking(); }

std::string MultiFileTrackManager::getStorageLocation() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_storageLocation.string();
}

std::string MultiFileTrackManager::getBaseStorageLocation() const {
  return m_baseStorageLocation.string();
}

bool MultiFileTrackManager::setStorageLocation(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (normalForm(path) == normalForm(m_storageLocation)) return true;
  // The tracks only leave the table: their files, and their photos, stay
  // where they are for the next time this folder is opened.
  removeAllTracks();
  m_onDisk.clear();
  m_storageLocation = path;
  openStorageDirectory();
  return true;
}

std::vector<int> MultiFileTrackManager::setStorageLocationTakingTracks(const std::string& path,
                                                                       const std::vector<int>& ids) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (normalForm(path) == normalForm(m_storageLocation)) return {};
  std::vector<int> moved;
  {
    std::lock_guard<std::mutex> storageLock(m_storageMutex);
    const fs::path target(path);
    boost::system::error_code ec;
    fs::create_directories(target, ec);
    if (ec) LOG_ERROR("Error creating directory " << quoted(target) << ": " << ec.message());
    for (int id : ids) {
      if (!trackExists(id)) continue;
      const TrackLog& track = *getTrack(id);
      if (track.m_temporary) continue;
      const uuid key = track.getUuid();
      const fs::path file = target / getTrackFilePath(key).filename();
      const fs::path backup = target / getBackupFilePath(key).filename();
      // The folder's own copy wins; this one stays where it was.
      if (fs::exists(file, ec) || fs::exists(backup, ec)) continue;
      try {
        writeFileAtomically(file, encodeTrack(track));
      } catch (const std::exception& e) {
        LOG_ERROR("Error writing track file " << quoted(file) << ": " << e.what());
        continue;
      }
      fs::remove(getTrackFilePath(key), ec);
      fs::remove(getBackupFilePath(key), ec);
      m_onDisk.erase(key);
      moved.push_back(id);
    }
    if (!moved.empty()) writeStoredIndex();
  }
  setStorageLocation(path);
  if (!moved.empty()) {
    // The new folder's index lists the tracks that came along, after its own.
    std::lock_guard<std::mutex> storageLock(m_storageMutex);
    writeStoredIndex();
  }
  return moved;
}

void MultiFileTrackManager::writeStoredIndex() {
  try {
    writeIndexFile(storedUuids());
  } catch (const std::exception& e) {
    LOG_ERROR("error saving the index of " << quoted(m_storageLocation) << ": " << e.what());
  }
}

std::vector<uuid> MultiFileTrackManager::storedUuids() const {
  std::vector<uuid> listed;
  for (unsigned i = 0; i < getNumberOfTracks(); ++i) {
    const TrackLog& track = *trackAt(i);
    if (!track.m_temporary && m_onDisk.count(track.getUuid())) listed.push_back(track.getUuid());
  }
  return listed;
}

// ---- names ----

fs::path MultiFileTrackManager::getIndexFilePath() const { return m_storageLocation / "index.dat"; }
fs::path MultiFileTrackManager::getIndexBackupPath() const { return m_storageLocation / "index.bak"; }

fs::path MultiFileTrackManager::getTrackFilePath(const uuid& id) const {
  return m_storageLocation / (boost::uuids::to_string(id) + ".track");
}

fs::path MultiFileTrackManager::getBackupFilePath(const uuid& id) const {
  return fs::path(getTrackFilePath(id)).replace_extension(".trackbak");
}

fs::path MultiFileTrackManager::getBackupFilePath(const TrackLog& track) const {
  return getBackupFilePath(track.getUuid());
}

uuid MultiFileTrackManager::getTrackFileUuid(const fs::path& path) {
  uuid id{};
  if (!parseUuid(path.stem().string(), id))
    throw std::runtime_error("invalid track file name " + quoted(path.filename()));
  return id;
}

bool MultiFileTrackManager::isValidTrackFilename(const fs::path& path) {
  uuid id{};
  return parseUuid(path.stem().string(), id);
}

bool MultiFileTrackManager::isTrackFile(const fs::path& path) {
  return lowerCase(path.extension().string()) == ".track";
}

bool MultiFileTrackManager::isTrackBackup(const fs::path& path) {
  return lowerCase(path.extension().string()) == ".trackbak";
}

// ---- times ----

std::int64_t MultiFileTrackManager::toMilliseconds(const pt::ptime& time) {
  if (time.is_not_a_date_time() || time.is_pos_infinity()) return NotATimeMilliseconds;
  if (time.is_neg_infinity()) return MinusInfinityMilliseconds;
  return (time - epoch()).total_microseconds() / 1000;
}

pt::ptime MultiFileTrackManager::fromMilliseconds(std::int64_t ms) {
  if (ms == NotATimeMilliseconds) return pt::ptime(pt::not_a_date_time);
  if (ms == MinusInfinityMilliseconds) return pt::ptime(pt::neg_infin);
  // Beyond the calendar's years 1400 to 9999 no time can be made: such a
  // value stands for no time rather than failing the whole track.
  static const std::int64_t s_first =
      (pt::ptime(boost::gregorian::date(1400, 1, 1)) - epoch()).total_milliseconds();
  static const std::int64_t s_last =
      (pt::ptime(boost::gregorian::date(9999, 12, 31)) - epoch()).total_milliseconds();
  if (ms < s_first || ms > s_last) return pt::ptime(pt::not_a_date_time);
  return epoch() + pt::milliseconds(ms);
}

// ---- the file forms ----

std::string MultiFileTrackManager::encodeTrack(const TrackLog& track) {
  std::string out;
  out.reserve(256 + std::size_t(track.calculateSampleCount()) * kSampleRecordBytes);
  put(out, kTrackCode);
  put(out, TrackFileVersion);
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

std::unique_ptr<TrackLog> MultiFileTrackManager::decodeTrack(const char* data, std::size_t size,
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
  if (version < 1 || version > TrackFileVersion)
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
      if (count > buffer.left() / 4) throw std::runtime_error(kReadError);
      std::vector<TrackImageFile> images;
      images.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        TrackImageFile image;
        image.fromBinary(in);
        if (!in) throw std::runtime_error(kReadError);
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
    if (!in) throw std::runtime_error(kReadError);
    track->setStatistics(statistics);
  }
  if (version >= 8) track->m_samplingDistance = take<float>(in);

  const std::uint32_t segments = take<std::uint32_t>(in);
  if (segments > buffer.left() / 4) throw std::runtime_error(kReadError);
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
    constexpr std::size_t kSampleBytes = 4 * sizeof(float) + sizeof(std::int64_t);
    if (samples > buffer.left() / kSampleBytes) throw std::runtime_error(kReadError);
    const char* p = buffer.current();
    for (std::uint32_t i = 0; i < samples; ++i, p += kSampleBytes) {
      float v[4];
      std::int64_t ms;
      std::memcpy(v, p, sizeof v);
      std::memcpy(&ms, p + sizeof v, sizeof ms);
      segment->addSample(v[0], v[1], v[2], v[3], fromMilliseconds(ms), false);
    }
    buffer.skip(std::size_t(samples) * kSampleBytes);
  }
  track->setModificationTime(modified);
  return track;
}

std::string MultiFileTrackManager::encodeIndex(const std::vector<uuid>& uuids) {
  std::string out;
  out.reserve(8 + 16 * uuids.size());
  put(out, kIndexCode);
  put(out, static_cast<std::uint32_t>(uuids.size()));
  for (const uuid& id : uuids) out.append(reinterpret_cast<const char*>(id.data), 16);
  return out;
}

std::vector<uuid> MultiFileTrackManager::decodeIndex(const char* data, std::size_t size) {
  MemoryBuffer buffer(data, size);
  std::istream in(&buffer);
  if (take<std::uint32_t>(in) != kIndexCode) throw std::runtime_error("invalid index file FourCC");
  const std::uint32_t count = take<std::uint32_t>(in);
  if (count > buffer.left() / 16) throw std::runtime_error(kReadError);
  std::vector<uuid> list(count);
  for (uuid& id : list) {
    std::memcpy(id.data, buffer.current(), 16);
    buffer.skip(16);
  }
  return list;
}

std::vector<TrackImageFile> MultiFileTrackManager::confineImages(const std::vector<TrackImageFile>& images,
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
    if (normalForm(image.basePath) == base && isPlainRelative(image.relativePath)) {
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

// ---- loading ----

bool MultiFileTrackManager::openStorageDirectory() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  boost::system::error_code ec;
  fs::create_directories(m_storageLocation, ec);
  if (ec) LOG_ERROR("Error creating directory " << quoted(m_storageLocation) << ": " << ec.message());
  try {
    if (loadAllTracks()) return true;
    LOG_ERROR("not all tracks could be loaded");
  } catch (...) {
    LOG_ERROR("loading tracks failed with unhandled exception");
  }
  return false;
}

bool MultiFileTrackManager::loadAllTracks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::set<uuid> found;
  for (fs::directory_iterator it(m_storageLocation), end; it != end; ++it) {
    const fs::path& path = it->path();
    if ((isTrackFile(path) || isTrackBackup(path)) && isValidTrackFilename(path)) {
      found.insert(getTrackFileUuid(path));
    } else if (path.extension() == kTemporarySuffix) {
      // Left by a save that was stopped; the file it was meant to replace
      // (or its backup) is still complete.
      const fs::path target = path.stem();
      if (target == "index.dat" || (isTrackFile(target) && isValidTrackFilename(target))) {
        boost::system::error_code ignored;
        fs::remove(path, ignored);
      }
    }
  }

  std::vector<uuid> listed;
  if (!loadIndexFile(getIndexFilePath(), listed)) loadIndexFile(getIndexBackupPath(), listed);

  unsigned failures = 0;
  std::set<uuid> loaded;
  auto load = [&](const uuid& id) {
    // One track, one table entry, however often the index names it.
    if (!loaded.insert(id).second) return;
    std::unique_ptr<TrackLog> track = loadTrack(id);
    if (!track) {
      LOG_ERROR("error loading track with the UUID " << boost::uuids::to_string(id));
      ++failures;
      return;
    }
    m_onDisk.insert(id);
    addTrack(track.release());
  };
  for (const uuid& id : listed) {
    found.erase(id);
    load(id);
  }
  for (const uuid& id : found) load(id);
  return failures == 0;
}

bool MultiFileTrackManager::loadIndexFile(const fs::path& path, std::vector<uuid>& list) {
  try {
    const std::string bytes = readWholeFile(path);
    list = decodeIndex(bytes.data(), bytes.size());
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR("loading the index file " << quoted(path) << " failed: " << e.what());
  }
  list.clear();
  return false;
}

std::unique_ptr<TrackLog> MultiFileTrackManager::loadTrack(const uuid& id) {
  const fs::path file = getTrackFilePath(id);
  std::unique_ptr<TrackLog> track = loadTrack(file);
  if (track) return track;
  const fs::path backup = getBackupFilePath(id);
  track = loadTrack(backup);
  if (track) {
    if (fs::exists(file)) fs::remove(file);
    fs::rename(backup, file);
  }
  return track;
}

std::unique_ptr<TrackLog> MultiFileTrackManager::loadTrack(const fs::path& path) {
  try {
    const uuid id = getTrackFileUuid(path);
    const std::string bytes = readWholeFile(path);
    return decodeTrack(bytes.data(), bytes.size(), id, m_imagesFolder);
  } catch (const std::exception& e) {
    LOG_ERROR("Error reading track file " << quoted(path) << ": " << e.what());
  }
  return nullptr;
}

// ---- saving ----

bool MultiFileTrackManager::saveTrack(const TrackLog& track, const fs::path& path) {
  if (track.m_temporary) return false;
  try {
    writeFileAtomically(path, encodeTrack(track));
    return true;
  } catch (const std::exception& e) {
    LOG_ERROR("Error writing track file " << quoted(getTrackFilePath(track.getUuid())) << ": "
                                          << e.what());
  }
  return false;
}

bool MultiFileTrackManager::writeTrackFile(const TrackLog& track) {
  const uuid id = track.getUuid();
  const fs::path file = getTrackFilePath(id);
  const fs::path backup = getBackupFilePath(id);
  // A backup without its track file is the only copy: it stays until the
  // new file is in place.
  if (fs::exists(file)) fs::rename(file, backup);
  if (!saveTrack(track, file)) return false;
  m_onDisk.insert(id);
  fs::remove(backup);
  return true;
}

void MultiFileTrackManager::writeIndexFile(const std::vector<uuid>& uuids) {
  const fs::path index = getIndexFilePath();
  const fs::path backup = getIndexBackupPath();
  if (fs::exists(index)) fs::rename(index, backup);
  writeFileAtomically(index, encodeIndex(uuids));
}

bool MultiFileTrackManager::saveTracks() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::lock_guard<std::mutex> storageLock(m_storageMutex);
  try {
    std::vector<uuid> listed;
    unsigned failures = 0;
    for (unsigned i = 0; i < getNumberOfTracks(); ++i) {
      const TrackLog& track = *trackAt(i);
      // Temporary tracks never get a file, so the index leaves them out.
      if (track.m_temporary) continue;
      if (writeTrackFile(track))
        listed.push_back(track.getUuid());
      else
        ++failures;
    }
    writeIndexFile(listed);
    return failures == 0;
  } catch (const std::exception& e) {
    LOG_ERROR("error saving track files: " << e.what());
  }
  return false;
}

bool MultiFileTrackManager::saveTrack(unsigned index) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::lock_guard<std::mutex> storageLock(m_storageMutex);
  return saveTrackLocked(index);
}

bool MultiFileTrackManager::saveTrackLocked(unsigned index) {
  if (index >= getNumberOfTracks()) return false;
  try {
    const TrackLog& track = *trackAt(index);
    const bool written = writeTrackFile(track);
    std::vector<uuid> listed = storedUuids();
    // A track whose file could not be written is left out of the index, even
    // while an older copy of it is still on disk.
    if (!written)
      listed.erase(std::remove(listed.begin(), listed.end(), track.getUuid()), listed.end());
    writeIndexFile(listed);
    return written;
  } catch (const std::exception&) {
  }
  return false;
}

bool MultiFileTrackManager::store(int trackId) {
  try {
    if (trackId == InvalidTrackId) return saveTracks();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return saveTrack(findTrackById(trackId));
  } catch (...) {
    LOG_ERROR("saving tracks failed with unhandled exception");
  }
  return false;
}

// ---- table hooks ----

void MultiFileTrackManager::onCreateTrack(TrackLog* track, boost::optional<uuid> id) {
  track->setUuid(id ? *id : m_uuidGenerator());
  TrackManagerAPI::onCreateTrack(track, id);
}

void MultiFileTrackManager::onAddTrack(TrackLog* track) { TrackManagerAPI::onAddTrack(track); }

void MultiFileTrackManager::onDeleteTrack(TrackLog* track) {
  const uuid id = track->getUuid();
  fs::remove(getTrackFilePath(id));
  fs::remove(getBackupFilePath(id));
  m_onDisk.erase(id);
  TrackManagerAPI::onDeleteTrack(track);
}
