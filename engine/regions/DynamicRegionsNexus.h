#pragma once
// Where the region service meets the renderer without calling it: the
// renderer connects its region slots here when it is built, the region
// service emits. One per process. A signal without slots answers empty,
// which the region service takes as a refusal.
//
// Ownership across the enable signal: a slot that answers true keeps the
// collection (until the disable signal hands it back) and the connection
// data, which its protocol owns from then on. After an empty or false
// answer both are the emitter's again.

#include <boost/signals2/optional_last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <string>

namespace korvaneNet {
class ClientConnectionData;
class NetworkCollectionManager;
}

class DynamicRegionsNexus {
public:
  using SelectTextureChannelSignal =
      boost::signals2::signal<bool(const std::string& regionName, const std::string& textureChannel),
                              boost::signals2::optional_last_value<bool>>;
  using EnableConnectionSignal =
      boost::signals2::signal<bool(korvaneNet::NetworkCollectionManager*, korvaneNet::ClientConnectionData*),
                              boost::signals2::optional_last_value<bool>>;
  using DisableConnectionSignal =
      boost::signals2::signal<void(korvaneNet::NetworkCollectionManager*, const std::string& surroundingRegionName)>;
  // The renderer's sky box lies above the region service: its style
  // changes travel here as well. Answers true when a sky box took it.
  using ChangeSkyStyleSignal =
      boost::signals2::signal<bool(const std::string& style), boost::signals2::optional_last_value<bool>>;

  static DynamicRegionsNexus& getInstance();

  DynamicRegionsNexus(const DynamicRegionsNexus&) = delete;
  DynamicRegionsNexus& operator=(const DynamicRegionsNexus&) = delete;

  SelectTextureChannelSignal selectTextureChannelSignal;
  EnableConnectionSignal enableConnectionSignal;
  DisableConnectionSignal disableConnectionSignal;
  ChangeSkyStyleSignal changeSkyStyleSignal;

private:
  DynamicRegionsNexus() = default;
};
