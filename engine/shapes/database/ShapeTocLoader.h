#pragma once
// Loading the shape collections: local TOC databases from the shape folders
// and the network collection of the streaming client, each entry filed into
// the shape tree and its record asked of the collection's loader, whose
// answers go to the record ingestion.
//
// Threads: a load runs on the thread that asks for it (the service start-up,
// a region change, a language change). Network records arrive on the
// streaming client's dispatch thread and reach the ingestion only through a
// target that detachNetworkLoader clears under its lock, so none arrives
// after it returns. Filing holds the store's mutex; the loaders are asked
// for records and the render stage for handles after releasing it.

#include "engine/shapes/database/ShapeCatalogue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ConfigurationAPI;
class ShapeIngestion;
class ShapeObjectSource;
class ShapeRenderStageHost;
class ShapeStore;

namespace shp {
class SHPShapefileRenderer;
} // namespace shp

namespace shptoc {
class ShapeDataLoader;
class TocFile;
struct ShapeEntry;
} // namespace shptoc

class ShapeTocLoader {
public:
  using Collection = ShapeCatalogue::Collection;

  // Everything given outlives the loader. The source tells the current
  // language (the root of the TOC walked) and the TOC's text encoding;
  // decorateTree runs under the store's mutex after every walk (tree order
  // and icons).
  ShapeTocLoader(ShapeStore& store, ShapeIngestion& ingestion, ShapeRenderStageHost& renderer,
                 ConfigurationAPI& configuration, const ShapeObjectSource& source,
                 std::function<void()> decorateTree);
  ~ShapeTocLoader();
  ShapeTocLoader(const ShapeTocLoader&) = delete;
  ShapeTocLoader& operator=(const ShapeTocLoader&) = delete;

  // Every collection configured for the prefix, each walked with a loader
  // of its own; false (logged) when none is configured, a TOC is missing or
  // there is no render stage. The caller holds the local load of the
  // loading state.
  bool loadLocalCollections(const std::string& prefix);
  // A new current collection from a TOC file on disk.
  bool loadTocFile(const std::string& path);
  // The current collection configured for the TOC.
  bool configureCurrent(const shptoc::TocFile& toc);
  // The network collection over its loader (not owned; it must outlive the
  // loader or be detached), walked once; false when a network loader is set
  // already, there is no table or the collection cannot be set up. The table
  // is shared, not copied: it must not change any more.
  bool loadNetwork(shptoc::ShapeDataLoader& loader, std::shared_ptr<const shptoc::TocFile> toc);
  // The same over a copy of the table.
  bool loadNetwork(shptoc::ShapeDataLoader& loader, const shptoc::TocFile& toc);
  // No network record reaches the ingestion any more, none is being
  // ingested, and the network loader is not touched again. Harmless when
  // called again.
  void detachNetworkLoader();

  // Files every entry of the collection's tree of the current language;
  // none when the collection's projection text is refused (logged).
  void walk(const Collection& collection);
  // A shape is filed in at most this many places (tree entries) per load:
  // a table of contents that repeats one id a million times would
  // otherwise make a million entries of the same shape. Repeats past it are
  // counted and left out with one warning per walk.
  static constexpr std::size_t kMaxPlacesPerShape = 64;

  // Files the entry; asks for its record when it has not arrived yet.
  void fileEntry(const Collection& collection, const std::vector<std::string>& path, const shptoc::ShapeEntry& entry);
  // Asks the active loader for one record, once per load.
  void requestRecord(std::uint32_t id);
  // Requests of a walk over the network loader go to it in runs of this
  // many, and the rest when the walk ends.
  static constexpr std::size_t kRequestRun = 1024;

private:
  // The collection's shapefile configured from its table of contents and the
  // renderer's shapefile stage (read before the store's mutex is taken).
  bool configureShapefile(const Collection& collection, const shptoc::TocFile& toc,
                          shp::SHPShapefileRenderer* legacy);
  void networkRecord(std::uint32_t id, const std::string& record);
  // Hands the walk's gathered requests to its loader.
  void sendGatheredRequests();

  ShapeStore& m_store;
  ShapeIngestion& m_ingestion;
  ShapeRenderStageHost& m_renderer;
  ConfigurationAPI& m_configuration;
  const ShapeObjectSource& m_source;
  const std::function<void()> m_decorateTree;
  // Records of the network loader reach the loader only through this,
  // under its lock; detachNetworkLoader clears it.
  struct RecordTarget {
    std::mutex mutex;
    ShapeTocLoader* loader = nullptr;
  };
  std::shared_ptr<RecordTarget> m_recordTarget;
  // Entries of the current walk left out as repeats.
  std::size_t m_repeatsLeftOut = 0;
  // While a walk over the network loader runs: that loader, and the
  // requests marked and not yet handed to it. The local loader answers at
  // once, on the walking thread; it is asked shape by shape.
  std::shared_ptr<shptoc::ShapeDataLoader> m_gatheringFor;
  std::vector<std::uint32_t> m_gathered;
  // Templates of the current walk whose shapefile could not be made.
  std::set<std::uint32_t> m_unusableTemplates;
  // The last group path filed and its text for the tree: the entries of a
  // group come in a row, and converting the path anew for each was a good
  // share of filing a long table. Empty at first, which is right for the
  // empty path in either encoding.
  std::vector<std::string> m_lastPath;
  std::vector<std::string> m_lastTreePath;
  bool m_lastPathUTF8 = false;
};
