#pragma once
// The partner client in one of two modes: open states only (the whole lift
// and slope feeds, for the shape database) or the full information set per
// region. Every document is kept in memory and as a disk copy in the data
// cache folder, and renewed by the client's update thread.
//
// Locks: m_dataMutex guards the documents and what is read from them; it is
// never held across a transfer, so a stalled partner server delays only the
// update thread (every transfer has a time-out). m_curlMutex guards the one
// transfer handle. Order: data lock, then a listener collection's lock.
//
// The service's account and the log-in's secrets come from the settings and
// are never logged; neither is an address that carries them.

#include "engine/foundation/network/ReplyLimits.h"
#include "engine/regions/PushNotificationAPI.h"
#include "engine/server/VMInformation.h"
#include "engine/server/VMServerRequests.h"

#include <boost/filesystem/path.hpp>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ConfigurationAPI;
typedef void CURL;
struct curl_slist;

namespace tmq {
class ThreadedMessageQueue;
}

namespace server_communication {

// Listeners in the order they were added; never owned.
template <class T> class CallbackCollection {
public:
  void add(T* callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (callback && std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
      m_callbacks.push_back(callback);
  }
  void remove(T* callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks.erase(std::remove(m_callbacks.begin(), m_callbacks.end(), callback), m_callbacks.end());
  }
  // Calls f on every listener with the collection locked.
  template <class F> void forEach(F f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (T* callback : m_callbacks)
      f(callback);
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbacks.size();
  }

private:
  mutable std::mutex m_mutex;
  std::vector<T*> m_callbacks;
};

class VMServerRequestsImpl : public VMServerRequests, public std::enable_shared_from_this<VMServerRequestsImpl> {
public:
  // Loads the disk copies; the update thread waits for startUpdates.
  VMServerRequestsImpl(std::shared_ptr<ConfigurationAPI> configuration,
                       std::shared_ptr<PushNotificationAPI> pushNotification, std::string language,
                       bool openStateOnly);
  // Stops and joins the update thread (unless it is the caller) and waits
  // for queued log-ins.
  ~VMServerRequestsImpl() override;
  VMServerRequestsImpl(const VMServerRequestsImpl&) = delete;
  VMServerRequestsImpl& operator=(const VMServerRequestsImpl&) = delete;

  // Starts the update thread once; the client must be owned by a shared_ptr.
  void startUpdates();

  void addJsonUpdatesCallback(VMJsonUpdatesCallback* callback) override;
  void removeJsonUpdatesCallback(VMJsonUpdatesCallback* callback) override;
  void addOpenStateUpdatesCallback(VMOpenStateUpdatesCallback* callback) override;
  void removeOpenStateUpdatesCallback(VMOpenStateUpdatesCallback* callback) override;

  std::vector<VMRegionWeatherData> getWeatherData(int region) const override;
  std::vector<VMRegionLiftData> getLiftData(int region) const override;
  std::vector<VMRegionSlopeData> getSlopeData(int region) const override;
  std::vector<VMRegionWebcamData> getWebcamData(int region) const override;
  std::vector<VMSkiCircuit> getRegionSkiCircuits(int circuitRegion) const override;
  std::vector<VMNewsItem> getNews() const override;
  VMLift getLift(std::string rid) const override;
  VMSlope getSlope(std::string rid) const override;
  std::string getSkipassPurchaseURL() const override { return m_skipassPurchaseURL; }
  int getMinRegionID() override { return m_minRegionID; }
  int getMaxRegionID() override { return m_maxRegionID; }
  int getMinCircuitRegionID() override { return m_minCircuitRegionID; }
  int getMaxCircuitRegionID() override { return m_maxCircuitRegionID; }
  unsigned int getUpdateInterval() const override;
  std::string getSkiresortName(const std::string& rid) const override;
  void loginAsync(XLContentRequestCallback& callback, const std::string& user,
                  const std::string& password) override;
  LoginResult login(const std::string& user, const std::string& password) override;

  std::string translateColor(const std::string& key) const;
  const std::string& language() const { return m_language; }
  bool openStateOnly() const { return m_openStateOnly; }
  // Started offline: log-ins and downloads fail at once without a request.
  void refuseRequests() { m_refuseRequests = true; }
  // The profile of the last log-in whose transfer succeeded.
  UserObject user() const;

  // One update cycle on the caller's thread, as the update thread runs it.
  void getJsonUpdates();
  bool isDataPresent() const;

  // Pause after a cycle that left a document missing (5 s), and the longest
  // a transfer may take (60 s); tests shorten them.
  void setRetryPause(std::chrono::milliseconds pause) { m_retryPause = pause; }
  void setTransferTimeout(std::chrono::milliseconds timeout) {
    m_transferTimeoutMs = static_cast<long>(timeout.count());
  }
  // Waits until the update thread has finished `cycles` cycles in all, or
  // ended; false when `limit` passed first.
  bool waitForCycles(unsigned cycles, std::chrono::milliseconds limit);
  unsigned cyclesRun() const;
  // True once the update thread has left its loop (or never started).
  bool updateThreadEnded() const;

  void onUserPushNotificationReceived(PushNotificationAPI::PushNotification notification);

private:
  // Shared by the client and its update thread, which may outlive it by a moment.
  struct UpdateControl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool ended = true;
    unsigned cycles = 0;
  };

  static void getJsonUpdatesStatic(std::weak_ptr<VMServerRequestsImpl> client,
                                   std::shared_ptr<UpdateControl> control);

  Json::Value readJSONFile(const std::string& kind, const std::string& code) const;
  void readJSONFiles();
  void writeJSONFile(const std::string& text, const std::string& kind, const std::string& code) const;
  CURL* getCURLHandle(const std::string& code, const std::string& kind);
  CURL* getCURLHandleForLogin();
  void setTransferLimits(CURL* curl);
  // True when the partner sent a proper document that differs from stored.
  bool downloadJSON(const Json::Value& stored, Json::Value& fresh, const std::string& kind,
                    const std::string& code);
  void getNewsUpdates();
  void getRegionUpdates(const std::string& kind);
  void onUpdate(const std::string& kind, int region);
  // The open-state passes; extra hears every item, changed or not.
  void liftOpenStatePass(VMOpenStateUpdatesCallback* extra) const;
  void slopeOpenStatePass(VMOpenStateUpdatesCallback* extra) const;
  void openStatePass(const Json::Value& document, const char* itemsName, std::map<int, unsigned char>& states,
                     bool lifts, VMOpenStateUpdatesCallback* extra) const;
  std::string requestAddress(const std::string& kind, const std::string& code);
  void stopUpdates();

  mutable CallbackCollection<VMJsonUpdatesCallback> m_jsonUpdatesCallbacks;
  mutable CallbackCollection<VMOpenStateUpdatesCallback> m_openStateUpdatesCallbacks;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<PushNotificationAPI> m_pushNotification;
  boost::filesystem::path m_dataDirectory;
  std::string m_language;
  std::string m_skipassPurchaseURL;
  // Besides the time-out of every transfer: a drip of less than 64 bytes a
  // second for 30 s ends it, and replies have caps (an information document
  // is a few hundred kilobytes, a log-in reply a few).
  static constexpr long kLowSpeedBytesPerSecond = 64;
  static constexpr long kLowSpeedSeconds = 30;
  static constexpr std::uint64_t kInformationReplyBytes = 32ull << 20;
  static constexpr std::uint64_t kLoginReplyBytes = 1ull << 20;

  CURL* m_curl = nullptr;
  CappedReply m_reply;
  curl_slist* m_loginHeaders = nullptr;
  mutable std::mutex m_curlMutex;
  mutable std::recursive_mutex m_dataMutex;
  std::string m_requestURL;
  std::string m_infoBaseURL;
  std::string m_infoUser;
  std::string m_infoPassword;
  int m_minRegionID = 1;
  int m_maxRegionID = 12;
  int m_minCircuitRegionID = 13;
  int m_maxCircuitRegionID = 14;
  mutable VMInformation m_information;
  bool m_openStateOnly;
  std::atomic<bool> m_refuseRequests{false};
  Json::Value m_allLiftsDocument;
  Json::Value m_allSlopesDocument;
  mutable std::map<int, unsigned char> m_liftStates;
  mutable std::map<int, unsigned char> m_slopeStates;
  UserObject m_user;
  boost::signals2::connection m_pushConnection;
  std::unique_ptr<tmq::ThreadedMessageQueue> m_messageQueue;

  std::shared_ptr<UpdateControl> m_control;
  std::thread m_updateThread;
  std::atomic<bool> m_abortTransfers{false};
  std::chrono::milliseconds m_retryPause{5000};
  std::atomic<long> m_transferTimeoutMs{60000};
};

} // namespace server_communication
