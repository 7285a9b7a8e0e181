/*
 * Carries out queued HTTP downloads one at a time on a background thread. The queueHTTPGet
 * overloads all end in the last one, which makes a handle and either queues it or fails it at
 * once. executeTransfers later takes the handle, prepares the one easy handle for it and reports
 * the outcome through updateError. Callers and the thread share the queue, the running flag and
 * the transfer handles. Shutting down goes through stop(), which empties the queue both before and
 * after joining the thread.
 */
#include "engine/foundation/network/CURLNetwork.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/network/NetworkSettings.h"
#include "engine/foundation/util/Log.h"

#include <curl/curl.h>

#include <pthread.h>

// An HTTP error still arrives as CURLE_OK, so the status has to decide: 206 / 100 = 2 is a
// success, while 404 and an unread status of -1 (-1 / 100 = 0) are TransferFailed.
NetworkTransferHandle::TransferError curlTransferResult(int curlCode, long responseCode) {
  switch (curlCode) {
  case CURLE_OK:
    // An answer of any other class, an error page included, is no file.
    return responseCode / 100 == 2 ? NetworkTransferHandle::NoError
                                   : NetworkTransferHandle::TransferFailed;
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_RESOLVE_HOST:
    return NetworkTransferHandle::HostNotResolved;
  case CURLE_REMOTE_FILE_NOT_FOUND:
    return NetworkTransferHandle::RemoteFileNotFound;
  default:
    return NetworkTransferHandle::TransferFailed;
  }
}

CURLDispatchThread::~CURLDispatchThread() { stop(); }

void CURLDispatchThread::launch() {
  LOG_ERROR("Starting cURL dispatch thread.");
  // Set before the thread starts, because the loop in executeTransfers tests it first and would
  // end at once if it were still false.
  m_running = true;
  m_thread = std::thread([this] { executeTransfers(); });
}

void CURLDispatchThread::appendHandle(const std::shared_ptr<CURLTransferHandle>& handle,
                                      float /*priority*/) {
  m_queue.append(handle);
}

// Clearing m_running first makes the thread leave its loop after the transfer it is busy with. A
// second call finds no thread to join, so the destructor may follow an explicit stop().
void CURLDispatchThread::stop() {
  m_running = false;
  std::shared_ptr<CURLTransferHandle> dropped;
  while (m_queue.pop_front(dropped, 0.0f)) {
    if (dropped)
      dropped->cancelTransfer();
  }
  dropped.reset();
  // An empty handle wakes a thread that waits on the empty queue.
  m_queue.append(nullptr);
  if (m_thread.joinable())
    m_thread.join();
  // Whatever was queued meanwhile is dropped the same way.
  while (m_queue.pop_front(dropped, 0.0f)) {
    // The empty wake-up handle can still be in the queue when the thread ended on m_running
    // without taking it, hence the null test.
    if (dropped)
      dropped->cancelTransfer();
  }
}

void CURLDispatchThread::setStallLimit(const CURLTransferHandle::StallLimit& limit) {
  std::lock_guard<std::mutex> lock(m_limitMutex);
  m_stallLimit = limit;
}

// A fixed limit wins over the setting. Without a settings store, or when reading the setting
// throws, the setting's default is used, so a bad value never stops a transfer from getting a
// limit.
CURLTransferHandle::StallLimit CURLDispatchThread::stallLimit() const {
  {
    std::lock_guard<std::mutex> lock(m_limitMutex);
    if (m_stallLimit)
      return *m_stallLimit;
  }
  CURLTransferHandle::StallLimit limit;
  if (!m_settings) {
    limit.seconds = SETTING_NETWORK_TRANSFER_STALL_TIMEOUT.getDefault();
    return limit;
  }
  try {
    limit.seconds = m_settings->get(SETTING_NETWORK_TRANSFER_STALL_TIMEOUT);
  } catch (const std::exception& e) {
    LOG_ERROR(e.what());
    limit.seconds = SETTING_NETWORK_TRANSFER_STALL_TIMEOUT.getDefault();
  }
  return limit;
}

void CURLDispatchThread::executeTransfers() {
  pthread_setname_np(pthread_self(), "curl-transfer");
  CURL* curl = curl_easy_init();
  while (m_running) {
    std::shared_ptr<CURLTransferHandle> handle = m_queue.pop_front();
    if (!handle)
      break;
    if (!curl) {
      // Without an easy handle nothing can be carried out; say so rather
      // than leave the caller waiting.
      handle->updateError(NetworkTransferHandle::TransferFailed);
      continue;
    }
    const std::string url = handle->getURL();
    LOG_INFO(100, "Processing transfer " << url);
    // A transfer cancelled (or failed) while it waited sends no request.
    if (handle->hasTransferFinished())
      continue;

    // Has to come before setupCURLHandle, which applies the limit to its size request as well as
    // to the download.
    handle->setStallLimit(stallLimit());
    const int setup = handle->setupCURLHandle(curl);
    // The checksum pass over the part on disk must end before new bytes.
    handle->waitForCreation();

    switch (setup) {
    case CURLTransferHandle::NothingToTransfer:
      handle->updateError(NetworkTransferHandle::NoError);
      break;
    case CURLTransferHandle::MissingOnServer:
      handle->updateError(NetworkTransferHandle::FileIOError);
      break;
    default: {
      // A handle cancelled or failed during its setup has nothing to perform.
      if (!handle->beginTransfer())
        break;
      const CURLcode code = curl_easy_perform(curl);
      long status = -1;
      if (code == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = -1;
      if (code == CURLE_OK && status / 100 != 2)
        LOG_WARNING(10, "Got response code " << status);
      if (code == CURLE_OPERATION_TIMEDOUT)
        LOG_WARNING(10, "Transfer of " << url << " stalled: " << curl_easy_strerror(code));
      // If a callback has already ended the handle, this changes nothing: a failed disk write
      // stays FileIOError, although the aborted perform maps to TransferFailed here.
      handle->updateError(curlTransferResult(code, status));
      LOG_INFO(10, "Transfer completed.");
      break;
    }
    }
  }
  if (curl)
    curl_easy_cleanup(curl);
}

CURLNetwork::CURLNetwork(const INIFile& settings, bool offline) : m_offline(offline) {
  // Done before the transfer thread exists, as curl_easy_init there would otherwise run the global
  // set-up itself.
  curl_global_init(CURL_GLOBAL_ALL);
  m_dispatchThread = std::make_unique<CURLDispatchThread>(&settings);
  m_dispatchThread->launch();
}

CURLNetwork::CURLNetwork(const CURLTransferHandle::StallLimit& stallLimit) {
  curl_global_init(CURL_GLOBAL_ALL);
  // Null settings suffice, since the fixed limit makes stallLimit() return before it looks at
  // them.
  m_dispatchThread = std::make_unique<CURLDispatchThread>(nullptr);
  m_dispatchThread->setStallLimit(stallLimit);
  m_dispatchThread->launch();
}

CURLNetwork::~CURLNetwork() { shutdown(); }

bool CURLNetwork::shutdown() {
  if (!m_dispatchThread)
    return true;
  m_dispatchThread->stop();
  m_dispatchThread.reset();
  return true;
}

std::shared_ptr<NetworkTransferHandle>
CURLNetwork::queueHTTPGet(const std::string& url, float priority, bool resume, bool trackCRC) {
  return queueHTTPGet(url, Parameters(), priority, resume, trackCRC);
}

std::shared_ptr<NetworkTransferHandle>
CURLNetwork::queueHTTPGet(const std::string& url, const std::string& targetFile,
                          float priority, bool resume, bool trackCRC) {
  return queueHTTPGet(url, Parameters(), targetFile, priority, resume, trackCRC);
}

std::shared_ptr<NetworkTransferHandle>
CURLNetwork::queueHTTPGet(const std::string& url, const Parameters& parameters,
                          float priority, bool resume, bool trackCRC) {
  return queueHTTPGet(url, parameters, std::string(), priority, resume, trackCRC);
}

std::shared_ptr<NetworkTransferHandle>
CURLNetwork::queueHTTPGet(const std::string& url, const Parameters& parameters,
                          const std::string& targetFile, float priority, bool resume,
                          bool trackCRC) {
  // The handle opens its target file right here, and without resume empties it, long before its
  // turn in the queue. The caller gets a handle on every path; if it has already failed, an error
  // slot connected later is called immediately.
  auto handle = std::make_shared<CURLTransferHandle>(url, parameters, priority, targetFile,
                                                     resume, trackCRC);
  if (m_offline) {
    LOG_INFO(10, "offline: no transfer of " << url);
    handle->updateError(NetworkTransferHandle::TransferFailed);
  } else if (m_dispatchThread) {
    m_dispatchThread->appendHandle(handle, handle->getPriority());
  } else {
    handle->updateError(NetworkTransferHandle::TransferFailed);
  }
  return handle;
}
