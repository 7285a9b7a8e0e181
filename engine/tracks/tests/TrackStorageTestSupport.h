#pragma once
// A storage folder with its configuration service for MultiFileTrackManager
// tests, and a small writer of track files of any version.

#include "engine/tracks/MultiFileTrackManager.h"
#include "engine/tracks/tests/TrackTestSupport.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"

#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tracktest {

class StorageFixture {
public:
  StorageFixture() : folder(m_env.dir() / "store") {
    boost::filesystem::path base = m_env.dir() / "dataset";
    boost::filesystem::create_directories(base);
    boost::filesystem::create_directories(folder);
    auto* ini = new INIFile();
    ini->setString("PACKAGENAME", "org.example.tracks");
    ini->setString("REGISTRY_APPNAME", "TracksTest");
    ini->setString("MULTI_FILE_TRACK_MANAGER/STORAGE_DIRECTORY", folder.string());
    configuration = std::make_shared<ConfigurationAPI>(ini, base, false);
  }

  std::unique_ptr<MultiFileTrackManager> open(std::shared_ptr<KorvaneRendererAPI> renderer = nullptr) const {
    return std::make_unique<MultiFileTrackManager>(configuration, std::move(renderer), geo.geo, nullptr,
                                                   nullptr, nullptr);
  }

  boost::filesystem::path imagesFolder() const {
    // The engine makes it with the first photo; the tests put theirs there themselves.
    boost::filesystem::create_directories(configuration->getPaths().getTrackImagesPath());
    return boost::filesystem::canonical(configuration->getPaths().getTrackImagesPath());
  }

  boost::filesystem::path trackFile(const boost::uuids::uuid& id, const std::string& ext = ".track") const {
    return folder / (boost::uuids::to_string(id) + ext);
  }

  const testsupport::TestEnvironment& env() const { return m_env; }

private:
  testsupport::TestEnvironment m_env;

public:
  GeoFixture geo;
  boost::filesystem::path folder;
  std::shared_ptr<ConfigurationAPI> configuration;
};

// Uuids that sort by their seed and fold to different track ids.
inline boost::uuids::uuid uuidOf(std::uint8_t seed) {
  boost::uuids::uuid u{};
  for (int i = 1; i < 16; ++i) u.data[i] = static_cast<std::uint8_t>(0x11 * i);
  u.data[0] = seed;
  return u;
}

inline std::string fileBytes(const boost::filesystem::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const boost::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << bytes;
}

// Builds track files field by field, the way older versions of the program
// wrote them.
class LegacyTrackWriter {
public:
  template <typename T> LegacyTrackWriter& raw(const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
    return *this;
  }
  LegacyTrackWriter& text(const std::string& s) {
    raw(static_cast<std::uint32_t>(s.size()));
    bytes += s;
    return *this;
  }
  LegacyTrackWriter& header(std::int32_t version) {
    bytes += "kcrT";
    return raw(version);
  }
  LegacyTrackWriter& sample(float lat, float lon, float h, float acc) {
    return raw(lat).raw(lon).raw(h).raw(acc);
  }
  std::string bytes;
};

} // namespace tracktest
