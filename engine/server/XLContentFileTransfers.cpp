/*
 * Moves files between the community service and memory, with a disk cache for downloads. A
 * download is answered from a file named after its id when there is one, and otherwise fetched and
 * stored under that name. An upload first needs the service's size limit, which it requests while
 * the stored value is still 0. Both transfers reset the shared handle afterwards, so their options
 * don't leak into the next request.
 */
#include "engine/server/XLContentFileTransfers.h"

#include "engine/server/TransferSupport.h"
#include "engine/server/XLContentReplies.h"
#include "engine/server/XLContentTransport.h"

#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace fs = boost::filesystem;

namespace server_communication {

using detail::httpStatus;

XLContentFileTransfers::XLContentFileTransfers(XLContentTransport& transport, fs::path downloadFolder)
    : m_transport(transport), m_downloadFolder(std::move(downloadFolder)) {}

std::string XLContentFileTransfers::download(std::uint32_t fid, const fs::path& folder) {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  boost::system::error_code ec;
  // The caller's folder counts only if it already exists as a directory; an empty or missing one
  // falls back to m_downloadFolder. File 42 is then looked up as "42" in the chosen folder.
  const fs::path target = (fs::is_directory(folder, ec) ? folder : m_downloadFolder) / std::to_string(fid);
  if (fs::exists(target, ec)) {
    std::ifstream in(target.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string body;
  CURL* curl = m_transport.handle();
  curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/get_binary_file/" + std::to_string(fid)).c_str());
  m_transport.collectInto(curl, body);
  const int code = m_transport.perform(curl);
  // Only the file itself is kept: an error page cached here would stand in
  // for the file for good.
  const bool stored = code == CURLE_OK && httpStatus(curl) == 200;
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr)); // see getCURLHandle
  curl_easy_reset(curl);
  if (!stored)
    return std::string();
  // The error code isn't checked here: if the folder can't be made, opening the file fails and the
  // check of out below catches it.
  fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target.string(), std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  // Checked after close, which flushes, so one test covers opening, writing and a full disk. A
  // partial file must go, since the exists check above would serve it as the whole file next time.
  if (!out) {
    fs::remove(target, ec);
    return std::string();
  }
  return body;
}

boost::optional<std::uint32_t> XLContentFileTransfers::upload(const std::string& bytes) {
  if (m_maxUploadSize == 0 && retrieveMaxUploadSize().result != ActionOk)
    return boost::none;
  // A file of exactly the limit still passes.
  if (bytes.size() > m_maxUploadSize)
    return boost::none;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  CURL* curl = m_transport.handle();
  curl_mime* form = curl_mime_init(curl);
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "files[file_contents]");
  curl_mime_filename(part, "rawData");
  curl_mime_type(part, "application/octet-stream");
  // The explicit size keeps zero bytes inside the data; libcurl copies the bytes into the part.
  curl_mime_data(part, bytes.data(), bytes.size());
  std::string reply;
  curl_easy_setopt(curl, CURLOPT_URL, (m_transport.host() + m_transport.module() + "/file/create_raw.json").c_str());
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  m_transport.collectInto(curl, reply);
  const int code = m_transport.perform(curl);
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr)); // see getCURLHandle
  curl_easy_reset(curl);
  // Freed only now because the handle uses the form during the transfer and refers to it until the
  // reset.
  curl_mime_free(form);
  if (code != CURLE_OK)
    return boost::none;
  return parseUploadReply(reply);
}

ActionResponse XLContentFileTransfers::retrieveMaxUploadSize() {
  ActionResponse response;
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  try {
    Json::Value data;
    if (!m_transport.getJson("/serverinfo.json", response, data))
      return response;
    if (!data.isObject())
      throw std::invalid_argument("no server information");
    // Reached only with a proper reply, so a failed request keeps the earlier limit. On success
    // the result is whatever getJson put in response.
    m_maxUploadSize = uint64FromJson(data["file_upload_max_size"]);
  } catch (...) {
    response.result = ActionInvalid;
  }
  return response;
}

// Affects only m_downloadFolder; a copy that download stored in a caller's folder stays.
void XLContentFileTransfers::removeDownloaded(std::uint32_t fid) const {
  std::lock_guard<std::recursive_mutex> lock(m_transport.mutex());
  const fs::path target = m_downloadFolder / std::to_string(fid);
  boost::system::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone is removed too.
  // Without an error code, a failing remove throws.
  if (fs::exists(fs::symlink_status(target, ec)))
    fs::remove(target);
}

} // namespace server_communication
