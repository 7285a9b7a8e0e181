// The open state of lifts and slopes, drawn as an overlay on their icons:
// polled from the open-status feed, or reported by the partner's
// information service.

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/database/OpenStatusFeed.h"
#include "engine/shapes/database/ShapeDatabaseSettings.h"
#include "engine/shapes/database/ShapeLibShapeDatabase.h"
#include "engine/shapes/database/ShapeRenderStageHost.h"
#include "engine/shapes/render/ShapeRenderStage.h"

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace {

// A feed is a few kilobytes; anything far beyond is not one.
constexpr std::size_t kMaxFeedBytes = 4u << 20;
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTransferTimeoutSeconds = 60;

struct Transfer {
  std::string* body;
  std::function<bool()> stopped;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->body->size() + bytes > kMaxFeedBytes)
    return 0; // ends the transfer with an error
  transfer->body->append(data, bytes);
  return bytes;
}

int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stopped() ? 1 : 0;
}

} // namespace

void ShapeLibShapeDatabase::stopStatusUpdates() {
  {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    m_running = false;
    m_stopRequested = true;
  }
  m_statusWake.notify_all();
  if (m_statusThread.joinable() && m_statusThread.get_id() != std::this_thread::get_id())
    m_statusThread.join();
  // The thread registered, if at all; once unregistered no partner report
  // reaches the database.
  if (m_partnerRegistered) {
    m_partnerUpdates->removeOpenStateUpdatesCallback(this);
    m_partnerRegistered = false;
  }
}

bool ShapeLibShapeDatabase::stopRequested() {
  std::lock_guard<std::mutex> lock(m_statusMutex);
  return m_stopRequested;
}

void ShapeLibShapeDatabase::runStatusThread() {
  {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    if (m_stopRequested)
      return;
    m_running = true;
  }
  unsigned int interval = 0;
  std::string url;
  try {
    interval = configuration().get(SETTING_OPENSTATUS_UPDATE_INTERVAL);
    url = configuration().get(SETTING_OPENSTATUS_UPDATE_URL);
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
  }
  if (m_vmsMode) {
    // The partner reports every state it holds at once, on this thread,
    // and the changes later on its own.
    if (m_partnerUpdates) {
      m_partnerUpdates->addOpenStateUpdatesCallback(this);
      m_partnerRegistered = true;
    } else {
      LOG_ERROR("Failed condition: m_partnerUpdates != 0");
    }
    interval = 0;
  }
  // 0 means no feed at all, never a fetch without pause.
  while (interval != 0) {
    std::string body;
    if (fetchFeed(url, body)) {
      if (stopRequested())
        break;
      applyOpenStatusFeed(body);
    }
    std::unique_lock<std::mutex> lock(m_statusMutex);
    if (m_statusWake.wait_for(lock, std::chrono::seconds(interval), [this] { return m_stopRequested; }))
      break;
  }
  std::lock_guard<std::mutex> lock(m_statusMutex);
  m_running = false;
}

bool ShapeLibShapeDatabase::fetchFeed(const std::string& url, std::string& body) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    return false;
  Transfer transfer{&body, [this] { return stopRequested(); }};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  // A stalled server must neither hold the thread for ever nor keep the
  // database from closing.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &checkStop);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
  // Transport failures are retried at the next interval without a word;
  // an error page usually fails to parse.
  return curl_easy_perform(curl.get()) == CURLE_OK;
}

bool ShapeLibShapeDatabase::applyOpenStatusFeed(const std::string& body) {
  std::lock_guard<std::recursive_mutex> lock(m_statusMapMutex);
  // The feed keys lifts and slopes alike by their gid.
  return openstatus::applyFeed(body,
                               [this](std::int32_t id, unsigned char state) { applyOpenState(m_liftStatus, id, state); });
}

void ShapeLibShapeDatabase::onLiftOpenStateUpdate(int id, unsigned char state) {
  std::lock_guard<std::recursive_mutex> lock(m_statusMapMutex);
  applyOpenState(m_liftStatus, id, state);
}

void ShapeLibShapeDatabase::onSlopeOpenStateUpdate(int id, unsigned char state) {
  std::lock_guard<std::recursive_mutex> lock(m_statusMapMutex);
  applyOpenState(m_slopeStatus, id, state);
}

void ShapeLibShapeDatabase::applyOpenState(std::map<std::int32_t, StatusEntry>& map, std::int32_t id,
                                           unsigned char state) {
  const auto found = map.find(id);
  if (found == map.end()) {
    // A shape filed later picks the state up.
    map[id].state = state;
    return;
  }
  StatusEntry& entry = found->second;
  if (entry.state == state)
    return;
  entry.state = state;
  for (const ShapeRenderableID icon : entry.icons)
    updateStatusIcon(icon, state);
}

void ShapeLibShapeDatabase::updateStatusIcon(ShapeRenderableID icon, unsigned char state) {
  ShapeRenderStage* stage = m_renderer ? m_renderer->getNewShapeRenderStage() : nullptr;
  if (!stage)
    return;
  const StringList names = getBlendIconNameFromRenderable(icon, state);
  if (!names.empty())
    stage->setBlendingIconNamesForShapeIcon(icon, names);
}

ShapeDatabaseAPI::StringList ShapeLibShapeDatabase::getBlendIconNameFromRenderable(ShapeRenderableID icon,
                                                                                 unsigned char state) const {
  std::string stem;
  {
    std::lock_guard<std::recursive_mutex> lock(m_statusMapMutex);
    const auto found = m_iconNames.find(icon);
    if (found != m_iconNames.end())
      stem = found->second;
  }
  if (!stem.empty()) {
    const std::string own = openstatus::overlayName(stem, state);
    boost::system::error_code error;
    if (boost::filesystem::exists(m_persistentImages / own, error))
      return {own};
  }
  return {openstatus::overlayName("icon", state)};
}
