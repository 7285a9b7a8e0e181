#include "engine/foundation/network/CURLTransferHandle.h"

#include "engine/foundation/util/Checksum.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/TimeString.h"

#include <curl/curl.h>

#include <boost/filesystem/path.hpp>

#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <pthread.h>
#include <strings.h>
#include <stdexcept>
#include <vector>

void* CURLTransferHandle::m_EncodeHandle = nullptr;

namespace {

// A peer that does not take the connection in this time is down for now.
constexpr long kConnectTimeoutSeconds = 30;
// Downloads into memory are index files of a few megabytes; files on disk
// are bounded by the stall limit and the disk only.
constexpr std::uint64_t kMaxMemoryDownloadBytes = 64ull << 20;

// Advances a CRC-32 register (kept not inverted, as the checksum pass and the
// reset to 0xFFFFFFFF expect) over n bytes.
std::uint32_t crcUpdate(std::uint32_t reg, const void* data, std::size_t n) {
  return ~utils::updateCrc32(~reg, data, static_cast<unsigned long>(n));
}

std::mutex& encodeMutex() {
  static std::mutex mutex;
  return mutex;
}

std::size_t receiveDataStaticCallback(char* data, std::size_t size, std::size_t count,
                                      void* handle) {
  return static_cast<CURLTransferHandle*>(handle)->receiveDataCallback(data, size, count);
}

int progressStaticCallback(void* handle, curl_off_t downloadTotal, curl_off_t downloadNow,
                           curl_off_t uploadTotal, curl_off_t uploadNow) {
  return static_cast<CURLTransferHandle*>(handle)->progressCallback(
      static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
      static_cast<double>(uploadTotal), static_cast<double>(uploadNow));
}

std::size_t headerStaticCallback(char* data, std::size_t size, std::size_t count,
                                 void* handle) {
  static_cast<CURLTransferHandle*>(handle)->headerCallback(data, size * count);
  return size * count;
}

// The answer to the size request goes nowhere: libcurl's default would print
// its header lines, cookies included, into the standard output log.
std::size_t discardStaticCallback(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

std::uint64_t toU64(double value) {
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

} // namespace

std::ostream& operator<<(std::ostream& out, TransferPhase phase) {
  switch (phase) {
  case TransferPhase::Queued:
    return out << "Queued";
  case TransferPhase::SettingUp:
    return out << "SettingUp";
  case TransferPhase::Transferring:
    return out << "Transferring";
  case TransferPhase::Writing:
    return out << "Writing";
  case TransferPhase::Finished:
    return out << "Finished";
  case TransferPhase::Cancelled:
    return out << "Cancelled";
  }
  return out << "TransferPhase(" << static_cast<int>(phase) << ")";
}

CURLTransferHandle::CURLTransferHandle(const std::string& url,
                                       const NetworkAPI::Parameters& parameters,
                                       float priority, const std::string& targetFile,
                                       bool resume, bool trackCRC)
    : m_priority(priority), m_url(url), m_parameters(parameters), m_targetFileName(targetFile),
      m_crcEnabled(trackCRC), m_checksumPassRunning(trackCRC), m_resume(resume) {
  {
    std::lock_guard<std::mutex> lock(encodeMutex());
    if (!m_EncodeHandle)
      m_EncodeHandle = curl_easy_init();
  }

  if (!targetFile.empty()) {
    // With resume the existing part stays and writes go to its end.
    const auto mode = resume ? std::ios::binary | std::ios::out | std::ios::app | std::ios::ate
                             : std::ios::binary | std::ios::out | std::ios::trunc;
    m_targetFile = std::make_unique<std::ofstream>(targetFile, mode);
    if (!m_targetFile->is_open() || !m_targetFile->good()) {
      m_targetFileFailed = true;
      updateError(FileIOError);
    } else {
      const std::int64_t position = filePositionLocked();  // nobody else has the handle yet
      m_resumeOffset = position > 0 ? static_cast<std::uint64_t>(position) : 0;
    }
  }

  if (trackCRC) {
    // The handle outlives the pass: the destructor joins it.
    m_crcThread = std::thread([this] {
      pthread_setname_np(pthread_self(), "transfer-crc");
      computeCRC32();
    });
  }
}

CURLTransferHandle::~CURLTransferHandle() {
  // Cancelling first makes a running checksum pass stop before its next block.
  updateError(TransferCancelled);
  if (m_crcThread.joinable())
    m_crcThread.join();
}

std::string CURLTransferHandle::getURL() const {
  CHECK_CONDITION_RETURN(m_EncodeHandle, m_url);
  return m_url + encodeURLParameters(m_EncodeHandle, m_parameters);
}

std::uint32_t CURLTransferHandle::getCRC32() const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The register and the data are stable only after the pass over the part
  // on disk and between two writes.
  m_phaseChanged.wait(lock, [this] {
    return !m_checksumPassRunning && m_phase != TransferPhase::Writing;
  });
  if (m_crcEnabled)
    return m_crc ^ 0xFFFFFFFFu;
  if (hasTargetFile())
    return utils::calculateCrc32(boost::filesystem::path(m_targetFileName));
  return utils::calculateCrc32(m_data.data(), m_data.size());
}

std::uint64_t CURLTransferHandle::getTotalBytesToBeTransmitted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_totalBytes;
}

std::uint64_t CURLTransferHandle::getTransmittedBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return transmittedBytesLocked();
}

std::uint64_t CURLTransferHandle::transmittedBytesLocked() const {
  return m_resumeOffset + m_receivedBytes;
}

float CURLTransferHandle::getProgress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_totalBytes == 0)
    return 0.0f;
  return static_cast<float>(transmittedBytesLocked()) / static_cast<float>(m_totalBytes);
}

bool CURLTransferHandle::finishTransfer() const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_phaseChanged.wait(lock, [this] { return hasEndedLocked(); });
  return m_errorCode == NoError;
}

bool CURLTransferHandle::hasTransferFailed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return hasEndedLocked() && m_errorCode != NoError;
}

bool CURLTransferHandle::hasTransferFinished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return hasEndedLocked();
}

bool CURLTransferHandle::hasTransferSucceeded() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_phase == TransferPhase::Finished && m_errorCode == NoError;
}

NetworkTransferHandle::TransferError CURLTransferHandle::getErrorCode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errorCode;
}

void CURLTransferHandle::cancelTransfer() {
  // updateError does nothing once the transfer has ended.
  updateError(TransferCancelled);
}

bool CURLTransferHandle::isTransferCancelled() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_phase == TransferPhase::Cancelled;
}

bool CURLTransferHandle::hasTargetFile() const { return !m_targetFileName.empty(); }

std::string CURLTransferHandle::getTargetFileName() const { return m_targetFileName; }

boost::signals2::connection CURLTransferHandle::connectTransferErrorSlot(Slot slot) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!(hasEndedLocked() && m_errorCode != NoError))
      return m_errorSignal.connect(slot);
  }
  // Called outside the lock, so that the slot may query the handle.
  slot(*this);
  return boost::signals2::connection();
}

boost::signals2::connection CURLTransferHandle::connectTransferCompleteSlot(Slot slot) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!(m_phase == TransferPhase::Finished && m_errorCode == NoError))
      return m_completeSignal.connect(slot);
  }
  slot(*this);
  return boost::signals2::connection();
}

const utils::ByteBuffer& CURLTransferHandle::getData() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!(m_phase == TransferPhase::Finished && m_errorCode == NoError))
    throw std::runtime_error("Trying to get data of incomplete transfer.");
  return m_data;
}

TransferPhase CURLTransferHandle::phase() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_phase;
}

bool CURLTransferHandle::isCreationCompleted() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_checksumPassRunning;
}

void CURLTransferHandle::waitForCreation() const {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_phaseChanged.wait(lock, [this] { return !m_checksumPassRunning; });
}

bool CURLTransferHandle::movePhase(TransferPhase from, TransferPhase to) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_phase != from)
      return false;
    m_phase = to;
  }
  m_phaseChanged.notify_all();
  return true;
}

bool CURLTransferHandle::beginTransfer() {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // New bytes continue the checksum of the part on disk.
    m_phaseChanged.wait(lock, [this] { return !m_checksumPassRunning; });
    if (m_phase != TransferPhase::SettingUp)
      return false;
    m_phase = TransferPhase::Transferring;
  }
  m_phaseChanged.notify_all();
  return true;
}

bool CURLTransferHandle::hasEndedLocked() const {
  return m_phase == TransferPhase::Finished || m_phase == TransferPhase::Cancelled;
}

void CURLTransferHandle::updateError(TransferError error) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A cancel from another thread lets a running write end before it closes
    // the file under it. The transfer thread itself never calls this while it
    // writes.
    m_phaseChanged.wait(lock, [this] { return m_phase != TransferPhase::Writing; });
    if (hasEndedLocked())
      return;
    // A file that can't be flushed is incomplete on disk: never a success.
    if (!closeTargetFileLocked() && error == NoError)
      error = FileIOError;
    m_errorCode = error;
    m_phase = error == TransferCancelled ? TransferPhase::Cancelled : TransferPhase::Finished;
  }
  if (error != TransferCancelled) {
    if (error == NoError)
      m_completeSignal(*this);
    else
      m_errorSignal(*this);
  }
  m_phaseChanged.notify_all();
}

bool CURLTransferHandle::closeTargetFileLocked() {
  if (!m_targetFile || !m_targetFile->is_open())
    return !m_targetFileFailed;
  m_targetFile->flush();
  m_targetFile->close();
  if (m_targetFile->fail())
    m_targetFileFailed = true;
  return !m_targetFileFailed;
}

bool CURLTransferHandle::reopenTargetFileForWritingLocked() {
  auto file = std::make_unique<std::ofstream>(
      m_targetFileName, std::ios::binary | std::ios::out | std::ios::trunc);
  m_targetFileFailed = !file->is_open() || !file->good();
  m_targetFile = std::move(file);
  return !m_targetFileFailed;
}

std::int64_t CURLTransferHandle::filePositionLocked() const {
  if (!m_targetFile || m_targetFileFailed || !m_targetFile->is_open())
    return -1;
  return static_cast<std::int64_t>(m_targetFile->tellp());
}

void CURLTransferHandle::applyStallLimit(void* curl) const {
  if (m_stallLimit.bytesPerSecond > 0 && m_stallLimit.seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, m_stallLimit.bytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_stallLimit.seconds);
  }
}

std::string CURLTransferHandle::encodeURL(void* curl, const std::string& text) const {
  CHECK_CONDITION_RETURN(curl, std::string());
  std::lock_guard<std::mutex> lock(encodeMutex());
  char* escaped = curl_easy_escape(static_cast<CURL*>(curl), text.data(),
                                   static_cast<int>(text.size()));
  if (!escaped)
    return std::string();
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

std::string CURLTransferHandle::encodeURLParameters(void* curl,
                                                    const NetworkAPI::Parameters& parameters) const {
  CHECK_CONDITION_RETURN(curl, std::string());
  if (parameters.empty())
    return std::string();
  std::string result = "?";
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0)
      result += '&';
    result += encodeURL(curl, parameters[i].first);
    result += '=';
    result += encodeURL(curl, parameters[i].second);
  }
  return result;
}

int CURLTransferHandle::getRequestedSize(void* curlHandle, unsigned long long& size) const {
  size = 0;
  CURL* curl = static_cast<CURL*>(curlHandle);
  curl_easy_reset(curl);
  const std::string url = getURL();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardStaticCallback);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  applyStallLimit(curl);

  if (curl_easy_perform(curl) != CURLE_OK)
    return SizeRequestFailed;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 404)
    return SizeNotFound;
  // An error page's length is not the file's size.
  if (status / 100 != 2)
    return SizeErrorAnswer;
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0)
    return SizeNotReported;
  size = static_cast<unsigned long long>(length);
  return SizeKnown;
}

int CURLTransferHandle::setupCURLHandle(void* curlHandle) {
  CURL* curl = static_cast<CURL*>(curlHandle);
  m_curl = curlHandle;
  m_body = Body::Undecided;
  m_rangeRequested = false;
  m_rangeOffset = 0;
  m_contentRangeStart = -1;
  // A handle that ended meanwhile stays ended; its setup runs all the same.
  movePhase(TransferPhase::Queued, TransferPhase::SettingUp);

  unsigned long long remoteSize = 0;
  const int r = getRequestedSize(curl, remoteSize);
  const bool toFile = hasTargetFile();
  const std::string& T = m_targetFileName;

  std::uint64_t onDisk = 0;
  if (toFile) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::int64_t position = filePositionLocked();
    onDisk = position < 0 ? std::numeric_limits<std::uint64_t>::max()
                          : static_cast<std::uint64_t>(position);
  }

  if (r == SizeKnown && toFile)
    LOG_WARNING(10, T << " already downloaded " << onDisk << " of " << remoteSize << " bytes.");
  if (r != SizeKnown)
    LOG_ERROR("Size request for " << T << " resulted in code " << r);

  if (r == SizeNotFound) {
    LOG_ERROR(T << " does not exist on the server! Skipping...");
    return MissingOnServer;
  }

  if (toFile && r == SizeKnown && remoteSize < onDisk) {
    // The sizes follow on a line of their own without a stamp, as readers of
    // this log have always found them; one write keeps the two together.
    if (korvaneLog::enabled(korvaneLog::Kind::Error, 1)) {
      std::ostringstream text;
      text << timeString() << " [e] Filetransfer for the file " << T
           << " will be reset (i.e. retransfered from the beginning)...\n"
           << "sizeResult: " << r << ", alreadyDownloaded: " << onDisk << ", targetFileSize: " << remoteSize
           << "\n";
      korvaneLog::writeText(korvaneLog::Stream::Error, text.str());
    }
    if (!restartTargetFile()) {
      updateError(FileIOError);  // no-op when already finished
      return NothingToTransfer;
    }
  } else if (toFile && r == SizeKnown && remoteSize == onDisk) {
    LOG_INFO(10, T << " will be skipped, because it is already fully downloaded.");
    return NothingToTransfer;
  }
  // Without a known size (no length, an error answer, a failed request) the
  // part on disk stays: the download's own answer decides, and a server that
  // ignores the Range gets the file rewritten from the start.

  curl_easy_reset(curl);
  const std::string url = getURL();
  LOG_INFO(100, "Opening URL " << url);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receiveDataStaticCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &headerStaticCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progressStaticCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  if (!toFile)
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxMemoryDownloadBytes));
  applyStallLimit(curl);

  std::int64_t start = 0;
  if (toFile) {
    std::lock_guard<std::mutex> lock(m_mutex);
    start = filePositionLocked();
  }
  if (m_resume && toFile && start >= 0) {
    const std::string range = std::to_string(start) + "-";
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());  // libcurl copies it
    m_rangeRequested = true;
    m_rangeOffset = static_cast<std::uint64_t>(start);
  }
  LOG_INFO(10, "Finished setting up the transfer handle for "
                   << T << ". The download will start at " << start);
  return ReadyToPerform;
}

void CURLTransferHandle::headerCallback(const char* data, std::size_t length) {
  std::string line(data, length);
  if (startsWithNoCase(line, "HTTP/")) {
    m_contentRangeStart = -1;  // a new answer begins
  } else if (startsWithNoCase(line, "Content-Range:")) {
    // "Content-Range: bytes <first>-<last>/<total>"
    const std::size_t unit = line.find("bytes", 14);
    if (unit != std::string::npos) {
      const char* p = line.c_str() + unit + 5;
      while (*p == ' ')
        ++p;
      char* end = nullptr;
      const long long first = std::strtoll(p, &end, 10);
      if (end != p && *end == '-')
        m_contentRangeStart = first;
    }
  }
}

CURLTransferHandle::Body CURLTransferHandle::decideBody() {
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_RESPONSE_CODE, &status);
  // The body of an error answer is not the file: keep it out of the target,
  // and out of a partial file that a later resume would continue.
  if (status / 100 != 2)
    return Body::Discard;
  if (!m_rangeRequested || m_rangeOffset == 0)
    return Body::Write;
  if (status == 206) {
    // Only a part that starts where the file ends may be appended to it.
    if (m_contentRangeStart < 0 ||
        static_cast<std::uint64_t>(m_contentRangeStart) != m_rangeOffset) {
      LOG_ERROR("Transfer of " << getURL() << " answered a part starting at byte "
                               << m_contentRangeStart << " instead of " << m_rangeOffset);
      updateError(TransferFailed);
      return Body::Abort;
    }
    return Body::Write;
  }
  // A whole file sent in spite of the Range replaces the part on disk.
  LOG_ERROR("Server ignored the range request for " << m_targetFileName
                                                    << ", downloading it again from the start");
  if (!restartTargetFile()) {
    updateError(FileIOError);
    return Body::Abort;
  }
  return Body::Write;
}

bool CURLTransferHandle::restartTargetFile() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The checksum pass reads the file and sets the register restarted here.
  m_phaseChanged.wait(lock, [this] { return !m_checksumPassRunning; });
  // A cancelled or failed handle keeps its file as it is.
  if (hasEndedLocked())
    return false;
  reopenTargetFileForWritingLocked();
  m_resumeOffset = 0;
  m_resume = false;
  m_crc = 0xFFFFFFFFu;
  return !m_targetFileFailed;
}

std::size_t CURLTransferHandle::receiveDataCallback(const char* data, std::size_t size,
                                                    std::size_t count) {
  const std::size_t n = size * count;
  LOG_INFO(10, "Got " << n << " byte");
  if (m_body == Body::Undecided)
    m_body = decideBody();
  if (m_body == Body::Discard)
    return n;
  // Fails once the transfer has ended (a cancel, a failure).
  if (m_body == Body::Abort ||
      !movePhase(TransferPhase::Transferring, TransferPhase::Writing))
    return 0;  // libcurl stops at once

  // Until the phase is back at Transferring the file, the buffer and the
  // register are this thread's alone.
  TransferError failure = NoError;
  if (m_crcEnabled)
    m_crc = crcUpdate(m_crc, data, n);
  if (m_targetFile) {
    m_targetFile->write(data, static_cast<std::streamsize>(n));
    if (!m_targetFile->good()) {
      m_targetFileFailed = true;
      failure = FileIOError;
    }
  } else if (n > kMaxMemoryDownloadBytes - m_data.size()) {
    LOG_ERROR("Transfer of " << getURL() << " exceeds the limit of " << kMaxMemoryDownloadBytes
                             << " bytes of a download into memory");
    failure = TransferFailed;
  } else {
    const std::uint32_t old = m_data.size();
    m_data.resize(old + static_cast<std::uint32_t>(n));
    std::memcpy(m_data.data() + old, data, n);
  }
  movePhase(TransferPhase::Writing, TransferPhase::Transferring);

  // After Writing, which updateError waits for.
  if (failure != NoError) {
    updateError(failure);
    return 0;
  }
  return count;
}

int CURLTransferHandle::progressCallback(double downloadTotal, double downloadNow,
                                         double uploadTotal, double uploadNow) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_phase == TransferPhase::Cancelled) {
    LOG_INFO(100, "transfer cancelled");
    return 1;
  }
  if (m_errorCode == FileIOError) {
    LOG_INFO(100, "transfer aborted (file IO error)");
    return 2;
  }
  if (hasEndedLocked())
    return 3;
  // Totals count the part already on disk, so that progress ends at 1.
  const std::uint64_t reported = toU64(downloadTotal) + toU64(uploadTotal);
  const std::uint64_t total = reported == 0 ? 0 : reported + m_resumeOffset;
  if (total != m_totalBytes)
    m_totalBytes = total;
  m_receivedBytes = toU64(uploadNow) + toU64(downloadNow);
  LOG_INFO(100, "completed bytes: " << transmittedBytesLocked() << " downloadTotal: "
                                    << downloadTotal << " downloadNow: " << downloadNow);
  if (hasTargetFile())
    LOG_INFO(100, filePositionLocked());
  return 0;
}

void CURLTransferHandle::computeCRC32() {
  // Nothing else touches the register before the pass has ended, so it runs
  // on a copy and takes the lock only to look for a cancel. The memory buffer
  // is still empty: only a continued file has data already.
  std::uint32_t crc = 0xFFFFFFFFu;
  if (hasTargetFile()) {
    std::ifstream in(m_targetFileName, std::ios::binary);
    std::vector<char> block(4096);
    while (in && !isTransferCancelled()) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      const std::streamsize got = in.gcount();
      if (got <= 0)
        break;
      crc = crcUpdate(crc, block.data(), static_cast<std::size_t>(got));
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_crc = crc;
    m_checksumPassRunning = false;
  }
  m_phaseChanged.notify_all();
}
