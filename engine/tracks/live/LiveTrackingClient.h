#pragma once
// What live tracking needs of the community client, as a narrow seam: the
// client lives in a layer above the tracks, which serves this interface
// from it; tests serve it from a scripted fake.

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <functional>
#include <string>

class TrackManagerAPI;

class LiveTrackingClient {
public:
  // loggedIn answers one of these.
  static constexpr int NotLoggedIn = 0;
  static constexpr int CheckingLogin = 1;
  static constexpr int LoggedOut = 2;
  static constexpr int LoggedIn = 3;

  // code, message, result: 0 done, 1 not logged in, anything else failed.
  using Result = std::function<void(int code, const std::string& message, int result)>;

  virtual ~LiveTrackingClient() = default;

  // The client feeds received positions to this manager.
  virtual void setTrackManager(TrackManagerAPI& manager) = 0;
  virtual int loggedIn(bool refresh) = 0;
  // A login check in the background; its answer is not needed.
  virtual void loggedInAsync() = 0;
  virtual void resetLoggedInState() = 0;
  virtual void resetPositionRequestsTimestamp() = 0;
  // Returns once no transfer is outstanding: the answers of aborted
  // transfers have been delivered (as failures) by then.
  virtual void abortAllTransfers() = 0;
  virtual void requestUserNames() = 0;
  virtual std::size_t getUsernamesCount() const = 0;
  virtual std::string getUsername(const std::uint32_t& uid) const = 0;
  // Fetches the positions since the time (not-a-date-time: since the last
  // fetch), hands each to addMultiLiveTrackingSample, then calls
  // addedMultiLiveTrackingSamples; answers how many arrived.
  virtual std::uint64_t updatePositions(const boost::posix_time::ptime& since) = 0;
  virtual void sendPositionAsync(const boost::posix_time::ptime& time, float latitude, float longitude,
                                 float elevation, Result done) = 0;
  virtual void endMLTSessionAsync(Result done, const std::uint32_t& gid) = 0;
};
