// The running instance's side of the instance guard's line protocol: the
// lines a new process sends. A session always ends, answers at most one
// line, and that line is "confirm" or "handover"; it ends the instance
// (Quit) only after "handover" and the peer's "takeover".
//
// Input: the bytes the peer sent.

#include "FuzzSupport.h"
#include "LineDevice.h"

#include "app/SessionNegotiator.h"
#include "app/common/GlobalConfig.h"
#include "app/common/StartupOptions.h"

#include <cstdint>
#include <cstdlib>

// The longest input taken; scripts/fuzz gives campaigns the same -max_len.
constexpr std::size_t kMaxInput = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  GlobalConfig::instance()->configDownloadUrl = "https://update.korvane.example/update_2.0/public/configs/";
  StartupOptions::instance()->state().dataset.remoteUrl =
      StartupOptions::deriveRemoteUrlFromName("alps");

  for (const bool yielding : {false, true}) {
    fuzzsupport::LineDevice peer(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    SessionNegotiator negotiator(&peer, SessionNegotiator::Master);
    if (yielding)
      negotiator.setYielding();
    const int result = negotiator.execute();
    const QByteArray& answer = peer.written();
    switch (result) {
    case SessionNegotiator::Handover:
      // A handover the peer did not take up leaves the instance running.
      if (!answer.isEmpty() && answer != "handover\n")
        std::abort();
      break;
    case SessionNegotiator::Terminate:
      if (!answer.isEmpty())
        std::abort();
      break;
    case SessionNegotiator::Activate:
      // Taken over only by a running instance that does not yield.
      if (!(answer.isEmpty() || (answer == "confirm\n" && !yielding)))
        std::abort();
      break;
    case SessionNegotiator::Quit:
      if (answer != "handover\n")
        std::abort();
      break;
    default:
      std::abort();
    }
  }
  return 0;
}
