#pragma once
// The seed generator: every fuzz target's starting inputs, made by our own
// writers and encoders into <outdir>/<target>/<name>.

#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace seeds {

using Bytes = std::vector<unsigned char>;

class SeedSet {
public:
  explicit SeedSet(boost::filesystem::path folder) : m_folder(std::move(folder)) {}

  // Writes one seed; the target's folder is emptied when its first seed
  // comes, so seeds of an earlier run do not linger.
  void add(const std::string& target, const std::string& name, const std::string& bytes);
  void add(const std::string& target, const std::string& name, const Bytes& bytes) {
    add(target, name, std::string(bytes.begin(), bytes.end()));
  }
  std::size_t count() const { return m_count; }

private:
  boost::filesystem::path m_folder;
  std::set<std::string> m_started;
  std::size_t m_count = 0;
};

// A private temporary folder for the writers that only write files.
class WorkFolder {
public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  const boost::filesystem::path& path() const { return m_path; }

private:
  boost::filesystem::path m_path;
};

std::string readFile(const std::string& path);
// Fails the generator with a message.
[[noreturn]] void fail(const std::string& what);
inline void require(bool ok, const std::string& what) {
  if (!ok)
    fail(what);
}

// Little-endian words in front of a payload.
std::string u32le(std::uint32_t value);

// An element "a" nested `depth` times in itself around a text, without a
// declaration, to place inside a document of a reader's kind. Written with
// Qt's stream writer, which does not recurse, as the deep documents that
// recursive readers must survive are.
std::string nestedElements(unsigned depth, const std::string& text = "deep");
// Levels of nesting for the deep seeds of readers that take a megabyte, and
// of those that take 256 KiB ("<a>" and "</a>" are seven bytes a level).
constexpr unsigned kDeepNesting = 100000;
constexpr unsigned kDeepNestingIn256KiB = 35000;

// `document` without its XML declaration, led by a processing instruction
// that names UTF-7 (as a stylesheet's may), with `depth` opening tags "<a>"
// written as one UTF-7 run before its last end tag: one level to a reader
// that takes the bytes as UTF-8, `depth` levels to one that takes UTF-7.
// 32,000 levels take 256,000 bytes.
std::string utf7NestedElements(const std::string& document, unsigned depth);
constexpr unsigned kUtf7DeepNesting = 32000;

// A w x h picture with gradients and edges in every channel of the format.
void fillImage(ImageBuffer& image, unsigned width, unsigned height, eStorageFormat format);
// The image codec's stream of an image in an encoding; fails the generator
// when the codec cannot write it.
Bytes encodeImage(const ImageBuffer& image, ImageCodec::ImageEncoding encoding);

void textSeeds(SeedSet& seeds);
void quadtreeSeeds(SeedSet& seeds);
void georefSeeds(SeedSet& seeds);
void imageSeeds(SeedSet& seeds);
void terrainSeeds(SeedSet& seeds);
void streamingSeeds(SeedSet& seeds);
void streamFramingSeeds(SeedSet& seeds);
void fontSeeds(SeedSet& seeds);
void shapeSeeds(SeedSet& seeds);
void diskCacheSeeds(SeedSet& seeds);
void isoSeeds(SeedSet& seeds);
void serverSeeds(SeedSet& seeds);
void partnerSeeds(SeedSet& seeds);
void proxySeeds(SeedSet& seeds);
void operationsCentreSeeds(SeedSet& seeds);
void regionBridgeSeeds(SeedSet& seeds);
void sessionSeeds(SeedSet& seeds);
void settingsSeeds(SeedSet& seeds);
void uiConfigSeeds(SeedSet& seeds);
void openStatusSeeds(SeedSet& seeds);
void coverageSeeds(SeedSet& seeds);
void regionTilesSeeds(SeedSet& seeds);
void shapeConfigSeeds(SeedSet& seeds);
void datasetConfigurationSeeds(SeedSet& seeds);
void trackSeeds(SeedSet& seeds);
void routingSeeds(SeedSet& seeds);
void cameraPathSeeds(SeedSet& seeds);
void gpxSeeds(SeedSet& seeds);
void startupSeeds(SeedSet& seeds);
void deepsearchSeeds(SeedSet& seeds);
void shellSeeds(SeedSet& seeds);

} // namespace seeds
