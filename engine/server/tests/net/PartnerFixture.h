/*
 * Sets up server clients that talk to a loopback partner server, keep their disk copies in a
 * temporary folder and share one push service that records. A test puts documents or replies on
 * m_server, gets a client from makeClient, runs it, then compares the listener's calls, the disk
 * copies and the server's own records with what it expects. Settings pass from the defaults
 * through a test's overrides into an INIFile and on to the ConfigurationAPI. Both recorders guard
 * their lists with a mutex, because a client may also call them from its own threads.
 */
#pragma once
// Partner clients configured against the loopback partner server, with their
// disk copies in a private data cache folder, and recording listeners.

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/regions/PushNotificationAPI.h"
#include "engine/server/VMServerRequestsImpl.h"
#include "tests/fakes/PartnerDocuments.h"
#include "tests/fakes/PartnerServer.h"
#include "tests/support/TestEnvironment.h"

#include <boost/filesystem/operations.hpp>
#include <boost/signals2/signal.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace servertest {

using namespace server_communication;

// A notification service that remembers whom each slot listens for and can
// send to all of them.
class RecordingPushService : public PushNotificationAPI {
public:
  boost::signals2::connection connectGlobalNotificationSlot(NotificationSlot slot) override {
    // All three kinds of slot join this one signal, so send() reaches a slot however it was
    // connected.
    return m_signal.connect(std::move(slot));
  }
  boost::signals2::connection connectDirectNotificationSlot(const std::string& key, NotificationSlot slot) override {
    // The lock covers both steps, so the keys stand in the order in which their slots were
    // connected.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keys.push_back(key);
    return m_signal.connect(std::move(slot));
  }
  boost::signals2::connection connectTopicNotificationSlot(const std::string&, NotificationSlot slot) override {
    return m_signal.connect(std::move(slot));
  }
  // The signal runs its slots on the calling thread, so their effects can be checked as soon as
  // this returns.
  void send(const std::string& text) { m_signal(PushNotification(text)); }
  // Counts live connections only, while keys() keeps the key of a slot that has since been
  // disconnected.
  std::size_t slots() const { return m_signal.num_slots(); }
  std::vector<std::string> keys() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keys;
  }

private:
  boost::signals2::signal<void(PushNotification)> m_signal;
  // Guards m_keys alone, as the signal does its own locking. It is mutable so that the const
  // keys() can lock it.
  mutable std::mutex m_mutex;
  std::vector<std::string> m_keys;
};

// Every call as one line: "lift 12 1", "slope 5 0", "completed", "lifts 4".
class RecordingListener : public VMOpenStateUpdatesCallback, public VMJsonUpdatesCallback {
public:
  void onLiftOpenStateUpdate(int id, unsigned char state) override { add("lift " + item(id, state)); }
  void onSlopeOpenStateUpdate(int id, unsigned char state) override { add("slope " + item(id, state)); }
  void onCompleted() override { add("completed"); }
  void onWeatherUpdate(int region) override { add("weather " + std::to_string(region)); }
  void onLiftsUpdate(int region) override { add("lifts " + std::to_string(region)); }
  void onSlopesUpdate(int region) override { add("slopes " + std::to_string(region)); }
  void onWebcamsUpdate(int region) override { add("webcams " + std::to_string(region)); }
  void onSkiCircuitsUpdate(int region) override { add("circuits " + std::to_string(region)); }
  void onNewsUpdate() override { add("news"); }

  // The calls since the last take.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> calls;
    // The swap empties the list under the lock, so a second take with no call in between returns
    // nothing.
    calls.swap(m_calls);
    return calls;
  }

protected:
  virtual void add(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
  }

private:
  // std::to_string promotes the state to int, so state 1 gives the digit "1"; appending the char
  // itself would add the raw byte.
  static std::string item(int id, unsigned char state) { return std::to_string(id) + " " + std::to_string(state); }

  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

class PartnerFixture : public ::testing::Test {
protected:
  // Overrides replace defaults of the same name, and an empty value removes the setting
  // altogether. {"SERVER_COMMUNICATION_VMS/MAGIC_KEY", ""} thus gives a configuration without that
  // key, not one holding an empty text.
  std::shared_ptr<ConfigurationAPI> makeConfiguration(std::map<std::string, std::string> settings = {}) {
    std::map<std::string, std::string> all = {
        {"PACKAGENAME", "org.example.partner"},
        {"DATA_CACHE_PATH", dataCache().string()},
        {"SERVER_COMMUNICATION_VMS/INFO_BASE_URL", m_server.baseUrl()},
        {"SERVER_COMMUNICATION_VMS/INFO_USER", m_server.user()},
        {"SERVER_COMMUNICATION_VMS/INFO_PASSWORD", m_server.password()},
        {"SERVER_COMMUNICATION_VMS/MOBILE_BASE_URL", "https://m.example.org/"},
        {"SERVER_COMMUNICATION/COMMUNITY_HOST", m_server.baseUrl() + "/"},
        {"SERVER_COMMUNICATION_VMS/SEC_USER", "KORVANE"},
        {"SERVER_COMMUNICATION_VMS/MAGIC_KEY", "Xy12Ab34Cd$$"},
    };
    for (const auto& entry : settings)
      all[entry.first] = entry.second;
    auto* store = new INIFile;
    for (const auto& entry : all)
      if (!entry.second.empty())
        store->setString(entry.first, entry.second);
    return std::make_shared<ConfigurationAPI>(store, (m_env.dir() / "dataset").string(), false);
  }

  // Each call builds its own configuration, but the server, the cache folder and the push service
  // are shared within a test. A second client can therefore find the first one's disk copies, and
  // m_push counts the slots of both.
  std::shared_ptr<VMServerRequestsImpl> makeClient(bool openStateOnly, const std::string& language = "en",
                                                   std::map<std::string, std::string> settings = {}) {
    return std::make_shared<VMServerRequestsImpl>(makeConfiguration(std::move(settings)), m_push, language,
                                                  openStateOnly);
  }

  // Only names the folder. A test that plants files before any client has run must create it
  // first.
  boost::filesystem::path dataCache() const { return m_env.dir() / "datacache"; }
  std::string diskCopy(const std::string& name) const {
    const boost::filesystem::path path = dataCache() / name;
    return boost::filesystem::exists(path) ? testsupport::readFile(path) : std::string("<none>");
  }

  // Declared first and so destroyed last: the folder outlives the server and the push service.
  testsupport::TestEnvironment m_env;
  fakes::PartnerServer m_server;
  std::shared_ptr<RecordingPushService> m_push = std::make_shared<RecordingPushService>();
};

} // namespace servertest
