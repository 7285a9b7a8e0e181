#pragma once
// Where the region service hands a region's streamed collection to the one
// who draws it (the renderer), given to the service when it is built so
// that the service never reaches the renderer's connection code itself.
//
// Ownership: enableConnection takes the collection and its connection data
// for good. On true it keeps both until disableConnection, which drops the
// region's terrain and destroys the collection; on false both are gone when
// it returns. The region service keeps the collection's address only to ask
// about it while the region is on.
//
// Threads: called on the region switch's thread, one call at a time.

#include <memory>
#include <string>

namespace korvaneNet {
class ClientConnectionData;
class NetworkCollectionManager;
}

class RegionConnectionSink {
public:
  virtual ~RegionConnectionSink() = default;

  // The texture channel of an open region's terrain; false when the region
  // has no terrain here.
  virtual bool selectTextureChannel(const std::string& regionName, const std::string& textureChannel) = 0;
  // Opens the region's collection and shows its terrain.
  virtual bool enableConnection(std::unique_ptr<korvaneNet::NetworkCollectionManager> collection,
                                std::unique_ptr<korvaneNet::ClientConnectionData> data) = 0;
  // Takes the region's terrain out of the view and destroys its collection.
  virtual void disableConnection(korvaneNet::NetworkCollectionManager* collection,
                                 const std::string& surroundingRegionName) = 0;
  // The sky box's style of the regions now on; false without a sky box.
  virtual bool changeSkyStyle(const std::string& style) = 0;
};
