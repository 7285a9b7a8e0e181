/*
 * Keeps the last state of each lift and slope beside the icons that show it, and redraws those
 * icons when the state changes. States come from the thread, which downloads the feed and applies
 * it at each interval, or from the partner's callbacks; both end in applyState. Icons come in
 * through fileIcon, in either order with the states: whichever arrives second finds the other in
 * the entry. Stopping sets a flag that the thread checks before it starts, during a transfer,
 * after it and while it waits.
 */
#include "engine/shapes/database/OpenStatusTracker.h"

#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/util/Log.h"
#include "engine/shapes/database/OpenStatusFeed.h"

#include <boost/filesystem/operations.hpp>

#include <curl/curl.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace {

// A feed is a few kilobytes; anything far beyond is not one.
constexpr std::size_t kMaxFeedBytes = 4u << 20;
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTransferTimeoutSeconds = 60;

struct Transfer {
  std::string* body;
  std::function<bool()> stopped;
};

// libcurl calls this for each chunk and takes any return other than the chunk's size as a failure.
// The size is tested before appending, so the body never passes 4194304 bytes: at 4194300 a chunk
// of 4 still fits and one of 5 ends the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->body->size() + bytes > kMaxFeedBytes)
    return 0; // ends the transfer with an error
  transfer->body->append(data, bytes);
  return bytes;
}

// A non-zero return makes libcurl abort the transfer, so a stop need not wait for the timeout.
int checkStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stopped() ? 1 : 0;
}

} // namespace

OpenStatusTracker::OpenStatusTracker(Draw draw, ReadSettings readSettings, boost::filesystem::path images,
                                     bool partnerMode,
                                     std::shared_ptr<server_communication::VMOpenStateUpdatesAPI> partnerUpdates)
    : m_draw(std::move(draw)), m_readSettings(std::move(readSettings)), m_images(std::move(images)),
      m_partnerMode(partnerMode), m_partnerUpdates(std::move(partnerUpdates)) {}

OpenStatusTracker::~OpenStatusTracker() { stop(); }

void OpenStatusTracker::start() {
  {
    std::lock_guard<std::mutex> lock(m_runMutex);
    if (m_started || m_stopRequested)
      return;
    m_started = true;
  }
  m_thread = std::thread(&OpenStatusTracker::run, this);
  // A tracker its owner keeps to the end of the process must not poll (nor
  // read its settings) while the statics go.
  process_exit::stopAtExit(this, [this] { stop(); });
}

void OpenStatusTracker::stop() {
  // Waits for the stop at exit should it be running on another thread.
  process_exit::cancel(this);
  {
    // The flag is set under the mutex the waiting thread holds while it tests it. Otherwise the
    // notification could fall between that test and the wait, and the stop would last a whole
    // interval.
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_stopRequested = true;
  }
  m_wake.notify_all();
  // A thread cannot join itself, so a stop called from the tracker's own thread skips the join.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
    m_thread.join();
  // The thread registered, if at all; once unregistered no partner report
  // reaches the tracker.
  if (m_partnerRegistered) {
    m_partnerUpdates->removeOpenStateUpdatesCallback(this);
    m_partnerRegistered = false;
  }
}

bool OpenStatusTracker::stopRequested() {
  std::lock_guard<std::mutex> lock(m_runMutex);
  return m_stopRequested;
}

void OpenStatusTracker::run() {
  if (stopRequested())
    return;
  Settings settings;
  try {
    // If this throws, the settings keep their default interval of 0 and the polling loop is never
    // entered.
    settings = m_readSettings();
  } catch (const std::runtime_error& e) {
    LOG_ERROR(e.what());
  }
  if (m_partnerMode) {
    // The partner reports every state it holds at once, on this thread,
    // and the changes later on its own.
    if (m_partnerUpdates) {
      m_partnerUpdates->addOpenStateUpdatesCallback(this);
      m_partnerRegistered = true;
    } else {
      LOG_ERROR("Failed condition: m_partnerUpdates != 0");
    }
    // Partner mode turns the feed off whatever interval the settings name, so the thread ends once
    // it has registered.
    settings.interval = 0;
  }
  // 0 means no feed at all, never a fetch without pause.
  while (settings.interval != 0) {
    std::string body;
    if (fetch(settings.url, body)) {
      if (stopRequested())
        break;
      // The result is not needed here: a feed that ended early keeps what it applied, and the next
      // interval brings a new one.
      applyFeed(body);
    }
    std::unique_lock<std::mutex> lock(m_runMutex);
    // The interval runs from the end of one round to the start of the next: with 60 seconds and a
    // fetch of 5, fetches start about 65 seconds apart. The predicate keeps a spurious wake-up
    // from starting one early.
    if (m_wake.wait_for(lock, std::chrono::seconds(settings.interval), [this] { return m_stopRequested; }))
      break;
  }
}

bool OpenStatusTracker::fetch(const std::string& url, std::string& body) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl)
    return false;
  Transfer transfer{&body, [this] { return stopRequested(); }};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // An address with another scheme, such as file, makes the transfer fail.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
  // A stalled server must neither hold the thread for ever nor keep the
  // owner from closing.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  // libcurl leaves progress reporting off by default, and checkStop would not be called without
  // this.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &checkStop);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
  // Transport failures are retried at the next interval without a word;
  // an error page usually fails to parse.
  return curl_easy_perform(curl.get()) == CURLE_OK;
}

// Filing and drawing happen under one lock, so a state arriving from another thread is either
// drawn here or finds the icon in the entry and redraws it. A key seen for the first time gets an
// entry in the unknown state.
void OpenStatusTracker::fileIcon(Kind kind, std::int32_t key, ShapeRenderableID icon) {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  unsigned char state = kUnknownState;
  if (kind != Kind::None) {
    Entry& entry = (kind == Kind::Lift ? m_lifts : m_slopes)[key];
    entry.icons.push_back(icon);
    state = entry.state;
  }
  m_draw(icon, state);
}

void OpenStatusTracker::setIconStem(ShapeRenderableID icon, const std::string& stem) {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  m_iconStems[icon] = stem;
}

void OpenStatusTracker::forgetIcons() {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  for (Entries* entries : {&m_lifts, &m_slopes})
    for (auto& entry : *entries)
      entry.second.icons.clear();
}

bool OpenStatusTracker::applyFeed(const std::string& body) {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  return openstatus::applyFeed(body, [this](std::int32_t id, unsigned char state) { applyState(m_lifts, id, state); });
}

void OpenStatusTracker::onLiftOpenStateUpdate(int id, unsigned char state) {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  applyState(m_lifts, id, state);
}

void OpenStatusTracker::onSlopeOpenStateUpdate(int id, unsigned char state) {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  applyState(m_slopes, id, state);
}

void OpenStatusTracker::applyState(Entries& entries, std::int32_t id, unsigned char state) {
  const auto found = entries.find(id);
  if (found == entries.end()) {
    // An icon filed later picks the state up.
    entries[id].state = state;
    return;
  }
  Entry& entry = found->second;
  // A feed repeats all its states at every poll, so only a change is worth a redraw.
  if (entry.state == state)
    return;
  entry.state = state;
  for (const ShapeRenderableID icon : entry.icons)
    m_draw(icon, state);
}

std::vector<std::string> OpenStatusTracker::overlayNames(ShapeRenderableID icon, unsigned char state) const {
  // The stem is copied so that this method does not hold the lock itself while it asks the disk.
  // With stem "gondola" and state 1 it looks for gondola_status_1.png and falls back to
  // icon_status_1.png.
  std::string stem;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
    const auto found = m_iconStems.find(icon);
    if (found != m_iconStems.end())
      stem = found->second;
  }
  if (!stem.empty()) {
    const std::string own = openstatus::overlayName(stem, state);
    // With an error code exists does not throw; a folder that cannot be read counts as having no
    // overlay.
    boost::system::error_code error;
    if (boost::filesystem::exists(m_images / own, error))
      return {own};
  }
  return {openstatus::overlayName("icon", state)};
}

const OpenStatusTracker::Entries* OpenStatusTracker::entriesOf(Kind kind) const {
  return kind == Kind::Lift ? &m_lifts : kind == Kind::Slope ? &m_slopes : nullptr;
}

int OpenStatusTracker::stateOf(Kind kind, std::int32_t key) const {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  const Entries* entries = entriesOf(kind);
  if (!entries)
    return -1;
  const auto it = entries->find(key);
  return it == entries->end() ? -1 : it->second.state;
}

std::size_t OpenStatusTracker::iconCount(Kind kind, std::int32_t key) const {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  const Entries* entries = entriesOf(kind);
  if (!entries)
    return 0;
  const auto it = entries->find(key);
  return it == entries->end() ? 0 : it->second.icons.size();
}

std::map<ShapeRenderableID, std::string> OpenStatusTracker::iconStems() const {
  std::lock_guard<std::recursive_mutex> lock(m_mapsMutex);
  return m_iconStems;
}
