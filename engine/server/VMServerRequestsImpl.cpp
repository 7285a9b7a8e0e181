/*
 * Downloads the partner's JSON documents on an update thread, keeps them in memory and on disk,
 * and answers queries from the copies in memory. Each cycle compares a download with the stored
 * document; a changed one is written to disk, swapped in under the data lock and then announced to
 * listeners. An open-state-only client holds one lift and one slope document, a full client holds
 * documents by region and code. m_curlMutex guards the transfer handle shared with the log-in,
 * m_dataMutex the documents, and the mutex in m_control the thread's flags. A shared_ptr must own
 * the client before startUpdates is called.
 */
#include "engine/server/VMServerRequestsImpl.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/threading/ProcessExit.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/server/ServerCommunicationSettings.h"
#include "engine/server/ThreadedMessageQueue.h"
#include "engine/server/WebHelpers.h"

#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = boost::filesystem;

namespace {
// The shape database's open-status period (root section), which the
// open-state client follows.
ini_parameters::IniParameter<unsigned int> s_openStatusUpdateInterval("OPENSTATUS_UPDATE_INTERVAL", 0u);
} // namespace

namespace server_communication {

// These words serve both as the data parameter of a request and as the start of a disk copy's file
// name, so changing one also orphans the stored copies of that kind.
const std::string VMServerRequests::NewsFilter = "news";
const std::string VMServerRequests::LiftsFilter = "lifts";
const std::string VMServerRequests::SlopesFilter = "slopes";
const std::string VMServerRequests::WeatherFilter = "weather";
const std::string VMServerRequests::WebcamsFilter = "webcams";
const std::string VMServerRequests::SkiCircuitsFilter = "ski";
const std::string VMServerRequests::CompletedFilter = "";

namespace {

// The match is exact: "de" and "it" are kept, while "fr" or "DE" gives "en".
std::string supportedLanguage(const std::string& language) {
  return language == "de" || language == "it" ? language : "en";
}

std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/')
    text.pop_back();
  return text;
}

// libcurl calls this during a transfer, and a result other than 0 makes curl_easy_perform fail.
// The flag is atomic because stopUpdates may set it from another thread.
int abortWhenAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Whatever is not lifts, slopes or weather counts as webcams, so getRegionUpdates turns unknown
// kinds away before it asks.
VMInformation::Kind informationKind(const std::string& kind) {
  if (kind == VMServerRequests::LiftsFilter)
    return VMInformation::Lifts;
  if (kind == VMServerRequests::SlopesFilter)
    return VMInformation::Slopes;
  if (kind == VMServerRequests::WeatherFilter)
    return VMInformation::Weather;
  return VMInformation::Webcams;
}

} // namespace

// Loads the disk copies only; it neither downloads nor starts the thread. startUpdates is a
// separate step because shared_from_this does not work until a shared_ptr owns the finished
// object.
VMServerRequestsImpl::VMServerRequestsImpl(std::shared_ptr<ConfigurationAPI> configuration,
                                           std::shared_ptr<PushNotificationAPI> pushNotification,
                                           std::string language, bool openStateOnly)
    : m_configuration(std::move(configuration)), m_pushNotification(std::move(pushNotification)),
      m_dataDirectory(m_configuration->getPaths().getDataCachePath()), m_language(supportedLanguage(language)),
      m_minRegionID(m_configuration->getConfiguration().get(SETTING_SERVER_COMMUNICATION_VMS_MIN_REGION_ID)),
      m_maxRegionID(m_configuration->getConfiguration().get(SETTING_SERVER_COMMUNICATION_VMS_MAX_REGION_ID)),
      m_minCircuitRegionID(
          m_configuration->getConfiguration().get(SETTING_SERVER_COMMUNICATION_VMS_MIN_CIRCUIT_REGION_ID)),
      m_maxCircuitRegionID(
          m_configuration->getConfiguration().get(SETTING_SERVER_COMMUNICATION_VMS_MAX_CIRCUIT_REGION_ID)),
      m_information(m_language, m_minRegionID, m_maxRegionID), m_openStateOnly(openStateOnly),
      m_messageQueue(new tmq::ThreadedMessageQueue), m_control(std::make_shared<UpdateControl>()) {
  const INIFile& ini = m_configuration->getConfiguration();
  m_infoBaseURL = withoutTrailingSlashes(ini.get(SETTING_SERVER_COMMUNICATION_VMS_INFO_BASE_URL));
  m_infoUser = ini.get(SETTING_SERVER_COMMUNICATION_VMS_INFO_USER);
  m_infoPassword = ini.get(SETTING_SERVER_COMMUNICATION_VMS_INFO_PASSWORD);

  if (m_openStateOnly) {
    m_allLiftsDocument = readJSONFile(LiftsFilter, "");
    m_allSlopesDocument = readJSONFile(SlopesFilter, "");
    // No listener can be registered yet, so these passes just fill the state maps from disk. The
    // first download then reports only the lifts and slopes that differ from the stored state.
    liftOpenStatePass(nullptr);
    slopeOpenStatePass(nullptr);
  } else {
    readJSONFiles();
  }

  // Any other language takes the last branch, in step with supportedLanguage: "fr" gives number 1
  // here and "en" for the texts.
  const char* languageNumber = language == "it" ? "94" : language == "de" ? "3" : "1";
  m_skipassPurchaseURL = withoutTrailingSlashes(ini.get(SETTING_SERVER_COMMUNICATION_VMS_MOBILE_BASE_URL)) +
                         "/mobile/index.jsp?incLogo=1&idLang=" + languageNumber;
}

// The order matters: the update thread ends first, then the queued log-ins, and only then is the
// handle they both use released. The abort flag set by stopUpdates stays set, so log-ins still in
// the queue are cut short instead of running to their time limit.
VMServerRequestsImpl::~VMServerRequestsImpl() {
  stopUpdates();
  // Queued log-ins use this object.
  m_messageQueue->waitForIdle();
  m_messageQueue.reset();
  {
    std::lock_guard<std::mutex> lock(m_curlMutex);
    if (m_curl)
      curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    curl_slist_free_all(m_loginHeaders);
    m_loginHeaders = nullptr;
  }
  // Comes after the queue is idle, because a queued log-in that succeeds makes a new subscription.
  m_pushConnection.disconnect();
}

void VMServerRequestsImpl::stopUpdates() {
  // Waits for the stop at exit should it be running on another thread.
  process_exit::cancel(this);
  // Set before the join, so that a running transfer is cut off and the join need not wait for its
  // time limit.
  m_abortTransfers = true;
  {
    // Changing the flag under the mutex keeps the thread from testing it, missing the notification
    // and then sleeping a full period. The flag stays set, so a later startUpdates does nothing.
    std::lock_guard<std::mutex> lock(m_control->mutex);
    m_control->stop = true;
  }
  m_control->wake.notify_all();
  if (m_updateThread.joinable()) {
    // The thread's own reference may be the last one: then this runs on it,
    // and it ends as soon as it returns here.
    if (m_updateThread.get_id() == std::this_thread::get_id())
      m_updateThread.detach();
    else
      m_updateThread.join();
  }
}

// ---- disk copies ----

Json::Value VMServerRequestsImpl::readJSONFile(const std::string& kind, const std::string& code) const {
  // A file that is missing or cannot be parsed counts as no document and gives null. isDataPresent
  // then reports a gap, and the next good download differs from null and is stored. Kind "lifts"
  // with code "12" reads lifts12.json, the name writeJSONFile uses.
  try {
    std::ifstream in((m_dataDirectory / (kind + code + ".json")).string(), std::ios::binary);
    if (!in)
      return Json::Value();
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseResponse(text);
  } catch (...) {
    return Json::Value();
  }
}

void VMServerRequestsImpl::readJSONFiles() {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  m_information.skiDocument() = readJSONFile(SkiCircuitsFilter, "");
  // The documents must be allocated before the loop assigns to them.
  m_information.allocateRegionDocuments();
  for (int r = 0; r <= m_maxRegionID; ++r) {
    const std::vector<std::string>& codes = m_information.regionCodes(r);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      m_information.document(VMInformation::Lifts, r, i) = readJSONFile(LiftsFilter, codes[i]);
      m_information.document(VMInformation::Weather, r, i) = readJSONFile(WeatherFilter, codes[i]);
      m_information.document(VMInformation::Webcams, r, i) = readJSONFile(WebcamsFilter, codes[i]);
      m_information.document(VMInformation::Slopes, r, i) = readJSONFile(SlopesFilter, codes[i]);
    }
    if (r >= m_minRegionID && r <= m_maxRegionID) {
      // Fills the lift, slope and resort indexes; a bad disk copy must not
      // keep the client from being made.
      try {
        // The results are dropped; the calls are made for the indexes alone. If one throws, the
        // remaining calls for this region are skipped and the loop goes on with the next region.
        m_information.getLiftData(r);
        m_information.getWeatherData(r);
        m_information.getWebcamData(r);
        m_information.getSlopeData(r);
      } catch (const std::exception& e) {
        LOG_WARNING(1, "Stored partner information of region " << r << " is unreadable: " << e.what());
      }
    }
  }
}

void VMServerRequestsImpl::writeJSONFile(const std::string& text, const std::string& kind,
                                         const std::string& code) const {
  // Failures are swallowed because the copy only serves a later start; the caller goes on with the
  // document in memory.
  try {
    boost::system::error_code ec;
    fs::create_directories(m_dataDirectory, ec);
    const fs::path target = m_dataDirectory / (kind + code + ".json");
    const fs::path partial = m_dataDirectory / (kind + code + ".json.part");
    {
      // The inner block closes the stream, so the text is flushed before the rename. A write the
      // stream reports as failed returns early and leaves the earlier copy in place.
      std::ofstream out(partial.string(), std::ios::binary | std::ios::trunc);
      out << text;
      if (!out)
        return;
    }
    // A reader never sees half a copy.
    fs::rename(partial, target, ec);
  } catch (...) {
  }
}

// ---- transfers ----

std::string VMServerRequestsImpl::requestAddress(const std::string& kind, const std::string& code) {
  // Needs an existing m_curl, which is why getCURLHandle makes the handle first. Without escaping,
  // a password such as a&b would end its parameter at the ampersand; it is sent as a%26b. The
  // escaped text belongs to libcurl and must go back through curl_free.
  auto escape = [this](const std::string& value) {
    char* escaped = curl_easy_escape(m_curl, value.data(), static_cast<int>(value.size()));
    if (!escaped)
      throw std::runtime_error("cannot escape a request value");
    std::string result(escaped);
    curl_free(escaped);
    return result;
  };
  return m_infoBaseURL + "/extended-inforeport?username=" + escape(m_infoUser) +
         "&password=" + escape(m_infoPassword) + "&noOverview=1&data=" + kind + "&region=" + code;
}

void VMServerRequestsImpl::setTransferLimits(CURL* curl) {
  // curl_easy_reset clears all these options, so they have to be set again for each transfer.
  const long timeout = m_transferTimeoutMs;
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
  // Connecting gets at most 15 seconds of the whole limit: a limit of 60000 ms gives 15000, one of
  // 5000 stays 5000.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout, 15000L));
  // Ends a transfer that stays below this rate for kLowSpeedSeconds, so a stalled server is given
  // up before the overall limit when that is longer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // Time-outs on a thread other than the main one.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // libcurl does not call the progress function unless this is 0, and without it m_abortTransfers
  // would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &abortWhenAsked);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_abortTransfers);
}

CURL* VMServerRequestsImpl::getCURLHandle(const std::string& code, const std::string& kind) {
  // The caller must hold m_curlMutex. The reset matters after a log-in, whose POST body pointer
  // and headers would otherwise be used for this request.
  if (m_curl)
    curl_easy_reset(m_curl);
  else
    m_curl = curl_easy_init();
  if (!m_curl)
    throw std::runtime_error("cannot create a transfer handle");
  m_requestURL = requestAddress(kind, code);
  curl_easy_setopt(m_curl, CURLOPT_URL, m_requestURL.c_str());
  curl_easy_setopt(m_curl, CURLOPT_ACCEPT_ENCODING, "");
  setTransferLimits(m_curl);
  return m_curl;
}

// Returns true only when fresh holds a valid document that differs from stored. In every other
// case, be it refusal, failure or an unchanged document, it returns false and leaves fresh as it
// was. Exceptions do not leave it, so callers need only test the result.
bool VMServerRequestsImpl::downloadJSON(const Json::Value& stored, Json::Value& fresh, const std::string& kind,
                                        const std::string& code) {
  if (m_refuseRequests)
    return false;
  try {
    // Held through transfer, parse and disk write, so a log-in waits for them. The callers do not
    // hold m_dataMutex here, so queries are still answered meanwhile.
    std::lock_guard<std::mutex> lock(m_curlMutex);
    CURL* curl = getCURLHandle(code, kind);
    std::string body;
    m_reply.attach(curl, body, kInformationReplyBytes);
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
      LOG_WARNING(10, "Partner information " << kind << code << " not received: "
                                             << (m_reply.exceeded(result)
                                                     ? "larger than " + std::to_string(kInformationReplyBytes) + " bytes"
                                                     : std::string(curl_easy_strerror(result))));
      return false;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // An error page or a broken document must not replace the last good copy.
    if (status != 200) {
      LOG_WARNING(10, "Partner information " << kind << code << " refused with HTTP status " << status);
      return false;
    }
    Json::Value parsed = parseResponse(body);
    // Valid JSON whose top level is an array or a plain value is turned away too.
    if (!parsed.isObject()) {
      LOG_WARNING(10, "Partner information " << kind << code << " is not a JSON document");
      return false;
    }
    // Equality, not compare(): compare() orders nested members both ways at
    // every level, which grows with the depth and costs more than the parse.
    if (parsed == stored)
      return false;
    // Writes the text as received, not a new rendering of the parsed value. A failed write does
    // not stop the update.
    writeJSONFile(body, kind, code);
    fresh = std::move(parsed);
    return true;
  } catch (const std::exception& e) {
    LOG_WARNING(10, "Partner information " << kind << code << " failed: " << e.what());
  } catch (...) {
  }
  return false;
}

// ---- update cycles ----

void VMServerRequestsImpl::getJsonUpdates() {
  if (m_openStateOnly) {
    // Stored documents change only on this thread, so they are compared
    // without the data lock; the lock is taken to replace them.
    Json::Value fresh;
    if (downloadJSON(m_allLiftsDocument, fresh, LiftsFilter, "")) {
      std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
      m_allLiftsDocument = std::move(fresh);
      // The pass locks m_dataMutex again on this thread, which works only because the mutex is
      // recursive.
      liftOpenStatePass(nullptr);
    }
    // The move above left fresh in an unspecified state, so it is emptied before its next use.
    fresh = Json::Value();
    if (downloadJSON(m_allSlopesDocument, fresh, SlopesFilter, "")) {
      std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
      m_allSlopesDocument = std::move(fresh);
      slopeOpenStatePass(nullptr);
    }
    // Completion is announced after every cycle, even if nothing changed or a download failed.
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    // One listener that fails must not keep the others from their completion.
    m_openStateUpdatesCallbacks.forEach([](VMOpenStateUpdatesCallback* callback) {
      try {
        callback->onCompleted();
      } catch (const std::exception& e) {
        LOG_ERROR("Open-state listener failed: " << e.what());
      }
    });
  } else {
    // Each of these calls catches its own failures, so one kind that fails does not keep the later
    // ones from being updated.
    getNewsUpdates();
    getRegionUpdates(WeatherFilter);
    getRegionUpdates(WebcamsFilter);
    getRegionUpdates(LiftsFilter);
    getRegionUpdates(SlopesFilter);
  }
}

void VMServerRequestsImpl::getNewsUpdates() {
  try {
    Json::Value fresh;
    // One document holds both the news and the ski circuits, so a change in it is announced as
    // both: once for the news and once for each circuit region. Limits of 1 and 4 give four
    // circuit calls, as both ends count.
    if (!downloadJSON(m_information.skiDocument(), fresh, SkiCircuitsFilter, ""))
      return;
    std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
    // Replaced before the listeners are told, so one that calls getNews from its callback gets the
    // new items. The recursive lock lets it do so on this thread.
    m_information.skiDocument() = std::move(fresh);
    m_jsonUpdatesCallbacks.forEach([](VMJsonUpdatesCallback* callback) { callback->onNewsUpdate(); });
    if (m_jsonUpdatesCallbacks.size() > 0)
      for (int id = m_minCircuitRegionID; id <= m_maxCircuitRegionID; ++id)
        m_jsonUpdatesCallbacks.forEach([id](VMJsonUpdatesCallback* callback) { callback->onSkiCircuitsUpdate(id); });
  } catch (const std::exception& e) {
    LOG_WARNING(10, "Partner news update failed: " << e.what());
  } catch (...) {
  }
}

void VMServerRequestsImpl::getRegionUpdates(const std::string& kind) {
  if (kind != LiftsFilter && kind != SlopesFilter && kind != WeatherFilter && kind != WebcamsFilter)
    return;
  // Without allocated region documents there is nothing to compare a download with or to store it
  // in.
  if (!m_information.hasRegionDocuments())
    return;
  const VMInformation::Kind which = informationKind(kind);
  try {
    for (int r = m_minRegionID; r <= m_maxRegionID; ++r) {
      const std::vector<std::string>& codes = m_information.regionCodes(r);
      if (codes.empty())
        continue;
      // Gathers the changes of all codes of the region, so listeners hear once per region: with
      // three codes and two new documents there is still one call.
      bool changed = false;
      for (std::size_t i = 0; i < codes.size(); ++i) {
        Json::Value fresh;
        if (downloadJSON(m_information.document(which, r, i), fresh, kind, codes[i])) {
          // Taken anew for each document and only after its download, so queries do not wait for
          // the network.
          std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
          m_information.document(which, r, i) = std::move(fresh);
          changed = true;
        }
      }
      if (!changed)
        continue;
      std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
      // Lifts and slopes are read again before the announcement, so that a listener calling
      // getLift or getSlope finds the indexes already refreshed.
      if (kind == LiftsFilter)
        m_information.getLiftData(r);
      else if (kind == SlopesFilter)
        m_information.getSlopeData(r);
      onUpdate(kind, r);
    }
  } catch (const std::exception& e) {
    // The regions not yet visited wait for the next cycle.
    LOG_WARNING(10, "Partner " << kind << " update failed: " << e.what());
  } catch (...) {
  }
}

// Must run with m_dataMutex held, as getRegionUpdates does. The region is ignored for news, and a
// kind that matches no branch calls nobody.
void VMServerRequestsImpl::onUpdate(const std::string& kind, int region) {
  m_jsonUpdatesCallbacks.forEach([&kind, region](VMJsonUpdatesCallback* callback) {
    if (kind == NewsFilter)
      callback->onNewsUpdate();
    else if (kind == LiftsFilter)
      callback->onLiftsUpdate(region);
    else if (kind == SlopesFilter)
      callback->onSlopesUpdate(region);
    else if (kind == WeatherFilter)
      callback->onWeatherUpdate(region);
    else if (kind == WebcamsFilter)
      callback->onWebcamsUpdate(region);
  });
}

bool VMServerRequestsImpl::isDataPresent() const {
  // Null marks a document that was neither on disk nor downloaded. One gap is enough for false,
  // which makes the update thread use the short retry pause: a region with two codes needs eight
  // documents, two for each of the four kinds. A region without codes adds no demand.
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  if (m_openStateOnly)
    return !m_allLiftsDocument.isNull() && !m_allSlopesDocument.isNull();
  if (m_information.skiDocument().isNull())
    return false;
  for (VMInformation::Kind kind : {VMInformation::Lifts, VMInformation::Slopes, VMInformation::Weather,
                                   VMInformation::Webcams})
    for (int r = 0; r <= m_maxRegionID; ++r)
      for (std::size_t i = 0; i < m_information.regionCodes(r).size(); ++i)
        if (m_information.document(kind, r, i).isNull())
          return false;
  return true;
}

// ---- open states ----

void VMServerRequestsImpl::openStatePass(const Json::Value& document, const char* itemsName,
                                         std::map<int, unsigned char>& states, bool lifts,
                                         VMOpenStateUpdatesCallback* extra) const {
  auto tell = [lifts](VMOpenStateUpdatesCallback* callback, int id, unsigned char state) {
    if (lifts)
      callback->onLiftOpenStateUpdate(id, state);
    else
      callback->onSlopeOpenStateUpdate(id, state);
  };
  // A new or changed id is stored and told to all registered listeners; an unchanged one is told
  // only to extra, if given. With 7 stored as 0, a document giving 1 stores 1 and tells each
  // listener once; reading it again tells them nothing. Ids missing from the document keep their
  // last state and are not reported.
  VMInformation::forEachOpenState(document, itemsName, [&](int id, unsigned char state) {
    const auto known = states.find(id);
    if (known != states.end()) {
      if (extra)
        tell(extra, id, state);
      if (known->second == state)
        return;
      known->second = state;
    } else {
      states[id] = state;
    }
    m_openStateUpdatesCallbacks.forEach([&](VMOpenStateUpdatesCallback* callback) { tell(callback, id, state); });
  });
}

void VMServerRequestsImpl::liftOpenStatePass(VMOpenStateUpdatesCallback* extra) const {
  // Callers may already hold this recursive lock. The method is const, though it updates the state
  // map, because the const getLiftData uses it.
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  m_information.resetLiftAccess();
  openStatePass(m_allLiftsDocument, "lifts", m_liftStates, true, extra);
}

void VMServerRequestsImpl::slopeOpenStatePass(VMOpenStateUpdatesCallback* extra) const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  m_information.resetSlopeAccess();
  openStatePass(m_allSlopesDocument, "slopes", m_slopeStates, false, extra);
}

// ---- listeners ----

void VMServerRequestsImpl::addJsonUpdatesCallback(VMJsonUpdatesCallback* callback) {
  m_jsonUpdatesCallbacks.add(callback);
}

void VMServerRequestsImpl::removeJsonUpdatesCallback(VMJsonUpdatesCallback* callback) {
  m_jsonUpdatesCallbacks.remove(callback);
}

void VMServerRequestsImpl::addOpenStateUpdatesCallback(VMOpenStateUpdatesCallback* callback) {
  // Registered before the passes because an id not seen before is told only through the list. Ids
  // already known reach the new listener as the extra argument.
  m_openStateUpdatesCallbacks.add(callback);
  if (!callback)
    return;
  // Held across both passes and the completion, so the update thread cannot mix its own reports
  // into this first account.
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  liftOpenStatePass(callback);
  slopeOpenStatePass(callback);
  callback->onCompleted();
}

void VMServerRequestsImpl::removeOpenStateUpdatesCallback(VMOpenStateUpdatesCallback* callback) {
  // Listeners are held as bare pointers, so one must be removed before it is destroyed or a later
  // cycle would call a dead object.
  m_openStateUpdatesCallbacks.remove(callback);
}

// ---- queries ----

std::vector<VMRegionWeatherData> VMServerRequestsImpl::getWeatherData(int region) const {
  // The queries return copies made under the lock, which stay valid when the update thread
  // replaces the documents.
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  return m_information.getWeatherData(region);
}

std::vector<VMRegionLiftData> VMServerRequestsImpl::getLiftData(int region) const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  // Reads the stored document again without a download. Listeners are told of new or changed ids
  // on the calling thread.
  if (region == -1) {
    liftOpenStatePass(nullptr);
    return {};
  }
  return m_information.getLiftData(region);
}

std::vector<VMRegionSlopeData> VMServerRequestsImpl::getSlopeData(int region) const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  if (region == -1) {
    slopeOpenStatePass(nullptr);
    return {};
  }
  return m_information.getSlopeData(region);
}

std::vector<VMRegionWebcamData> VMServerRequestsImpl::getWebcamData(int region) const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  return m_information.getWebcamData(region);
}

std::vector<VMSkiCircuit> VMServerRequestsImpl::getRegionSkiCircuits(int circuitRegion) const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  return m_information.getRegionSkiCircuits(circuitRegion);
}

std::vector<VMNewsItem> VMServerRequestsImpl::getNews() const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  return m_information.getNews();
}

VMLift VMServerRequestsImpl::getLift(std::string rid) const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  return m_information.getLift(rid);
}

VMSlope VMServerRequestsImpl::getSlope(std::string rid) const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  return m_information.getSlope(rid);
}

std::string VMServerRequestsImpl::getSkiresortName(const std::string& rid) const {
  std::lock_guard<std::recursive_mutex> lock(m_dataMutex);
  return m_information.getSkiresortName(rid);
}

std::string VMServerRequestsImpl::translateColor(const std::string& key) const {
  return m_information.translateColor(key);
}

unsigned int VMServerRequestsImpl::getUpdateInterval() const {
  // Falls back to 0 when not set, which the update thread takes as no polling. Only an
  // open-state-only client uses it as its period.
  return m_configuration->getConfiguration().get(s_openStatusUpdateInterval);
}

// ---- update thread ----

void VMServerRequestsImpl::startUpdates() {
  // Throws bad_weak_ptr if no shared_ptr owns the client.
  std::shared_ptr<VMServerRequestsImpl> self = shared_from_this();
  {
    std::lock_guard<std::mutex> lock(m_control->mutex);
    // A thread that has ended by itself is still joinable until stopUpdates joins it, so a second
    // call does not start another one.
    if (m_updateThread.joinable() || m_control->stop)
      return;
    m_control->ended = false;
  }
  // The thread gets a weak reference to the client, so it does not keep it alive, and a shared one
  // to the control block, which can thus outlive the client.
  m_updateThread = std::thread(&VMServerRequestsImpl::getJsonUpdatesStatic,
                               std::weak_ptr<VMServerRequestsImpl>(self), m_control);
  // A client its owner keeps to the end of the process must not poll (nor
  // log) while the process closes its logs and destroys its statics.
  process_exit::stopAtExit(this, [this] { stopUpdates(); });
}

void VMServerRequestsImpl::getJsonUpdatesStatic(std::weak_ptr<VMServerRequestsImpl> client,
                                                std::shared_ptr<UpdateControl> control) {
  // Its destructor runs on every way out of the function, so waitForCycles does not sit out its
  // limit after the thread has ended. The reference stays valid because the control parameter is
  // destroyed after this local.
  struct EndMark {
    UpdateControl& control;
    ~EndMark() {
      {
        std::lock_guard<std::mutex> lock(control.mutex);
        control.ended = true;
      }
      control.wake.notify_all();
    }
  } endMark{*control};

  unsigned int period = 0;
  std::chrono::milliseconds retryPause(5000);
  bool openStateOnly = false;
  try {
    std::shared_ptr<VMServerRequestsImpl> self = client.lock();
    if (!self)
      return;
    // This setting switches updates off in both modes: 0 ends the thread before any cycle. The
    // open-status period differs: if it is 0 and this one is 300, an open-state-only client still
    // fetches until its documents are present.
    const unsigned int fullPeriod =
        self->m_configuration->getConfiguration().get(SETTING_SERVER_COMMUNICATION_VMS_JSONS_UPDATE_INTERVAL);
    if (fullPeriod == 0)
      return;
    openStateOnly = self->m_openStateOnly;
    period = openStateOnly ? self->getUpdateInterval() : fullPeriod;
    retryPause = self->m_retryPause;
  } catch (const std::exception& e) {
    LOG_ERROR("Partner updates not started: " << e.what());
    return;
  }

  for (;;) {
    std::chrono::milliseconds wait(0);
    {
      // The strong reference lasts for one cycle and is gone before the wait, so the owner can
      // release the client in between. Should it be the last one, the destructor runs here and
      // stopUpdates detaches the thread.
      std::shared_ptr<VMServerRequestsImpl> self = client.lock();
      if (!self)
        return;
      {
        std::lock_guard<std::mutex> lock(control->mutex);
        if (control->stop)
          return;
      }
      // Stays false when the cycle throws, so a failure leads to the retry pause and not to the
      // full period.
      bool present = false;
      try {
        self->getJsonUpdates();
        present = self->isDataPresent();
      } catch (const std::exception& e) {
        LOG_ERROR("Partner update failed: " << e.what());
      } catch (...) {
        LOG_ERROR("Partner update failed");
      }
      {
        std::lock_guard<std::mutex> lock(control->mutex);
        // Counts cycles that were run, failed ones included.
        ++control->cycles;
      }
      control->wake.notify_all();
      // A period of 0 means no polling: once every document is here the
      // thread ends, and it never asks again without a pause.
      if (present && period == 0)
        return;
      wait = present ? std::chrono::milliseconds(std::chrono::seconds(period)) : retryPause;
    }
    std::unique_lock<std::mutex> lock(control->mutex);
    // The wait uses only the control block, not the client. The condition variable also signals
    // finished cycles, so the predicate sends the thread back to sleep unless a stop was asked
    // for.
    control->wake.wait_for(lock, wait, [&control] { return control->stop; });
    if (control->stop)
      return;
  }
}

bool VMServerRequestsImpl::waitForCycles(unsigned cycles, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_control->mutex);
  // The wait also ends when the thread does, so the count is checked once more: asking for 2
  // cycles from a thread that ended after 1 gives false.
  return m_control->wake.wait_for(lock, limit,
                                  [this, cycles] { return m_control->cycles >= cycles || m_control->ended; }) &&
         m_control->cycles >= cycles;
}

unsigned VMServerRequestsImpl::cyclesRun() const {
  std::lock_guard<std::mutex> lock(m_control->mutex);
  return m_control->cycles;
}

bool VMServerRequestsImpl::updateThreadEnded() const {
  std::lock_guard<std::mutex> lock(m_control->mutex);
  // True means that no further cycle will run; the thread itself still has to be joined by
  // stopUpdates.
  return m_control->ended;
}

// Called from the slot that login connects, which keeps the client alive for the length of the
// call.
void VMServerRequestsImpl::onUserPushNotificationReceived(PushNotificationAPI::PushNotification notification) {
  LOG_ERROR(notification.getText());
}

} // namespace server_communication
