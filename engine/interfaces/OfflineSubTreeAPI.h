#pragma once
// What the renderer offers the offline coverage service: the dataset files of
// an installed coverage, added to and removed from a region's terrain. The
// renderer service hands it out as a facet (ServiceFacets.h); the coverage
// service finds it with findFacet on the renderer it was given.
//
// Threads: callers hold the renderer's frame lock
// (KorvaneRendererAPI::beginSynchronization) around every call, so a frame
// never sees a region's datasets change under it; implementations must not
// take that lock again.

#include <string>

class OfflineSubTreeAPI {
public:
  virtual ~OfflineSubTreeAPI() = default;

  // False when the region is unknown. The two flags are hints the renderer
  // may ignore.
  virtual bool addOfflineSubTree(const std::string& region, const std::string& datasetFile,
                                 float priority, bool, bool) = 0;
  virtual bool removeOfflineSubTree(const std::string& region, const std::string& datasetFile) = 0;
};
