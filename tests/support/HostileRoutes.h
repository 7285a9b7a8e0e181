#pragma once
// Routes of a loopback server that answer without bound, for the tests of
// the clients' reply limits: a chunked reply without end, a length of
// 10^12 bytes, headers and then silence, a slow drip, and a small gzip body
// that unfolds to far more. Each ends when the client goes.

#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

// The handler on GET and POST of the path.
inline void onGetAndPost(httplib::Server& server, const std::string& path, const httplib::Server::Handler& handler) {
  server.Get(path, handler);
  server.Post(path, handler);
}

// Gzip of `prefix` followed by `bytes` copies of `fill`: a bomb of about a
// thousandth of its size.
inline std::string gzipOfRepeated(std::size_t bytes, char fill = '\0', const std::string& prefix = "") {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  const std::string block(1 << 20, fill);
  std::string out;
  char buffer[1 << 16];
  std::size_t left = bytes;
  int flush = Z_NO_FLUSH;
  bool first = true;
  do {
    const std::string& input = first && !prefix.empty() ? prefix : block;
    std::size_t take = input.size();
    if (&input == &block) {
      take = left < block.size() ? left : block.size();
      left -= take;
    }
    first = false;
    flush = left == 0 && &input == &block ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof(buffer);
      deflate(&z, flush);
      out.append(buffer, sizeof(buffer) - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

inline std::string gzipOfZeros(std::size_t bytes) { return gzipOfRepeated(bytes); }

// A chunked reply of 64 KiB blocks of `fill` that never ends by itself. Its
// type keeps the server from compressing it: a compressor holds back its
// output, which would look like a stalled peer.
inline void serveEndless(httplib::Server& server, const std::string& path, char fill = 'x') {
  onGetAndPost(server, path, [fill](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [fill](std::size_t, httplib::DataSink& sink) {
      const std::string block(64 * 1024, fill);
      return sink.write(block.data(), block.size());
    });
  });
}

// An announced length of 10^12 bytes; whatever is read comes as zeros.
inline void serveHugeLength(httplib::Server& server, const std::string& path) {
  onGetAndPost(server, path, [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(static_cast<std::size_t>(1000000000000ull), "application/octet-stream",
                             [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                               const std::string block(length < 65536 ? length : 65536, '\0');
                               return sink.write(block.data(), block.size());
                             });
  });
}

// Headers, then nothing for up to `seconds` (or until the client goes).
inline void serveStalled(httplib::Server& server, const std::string& path, int seconds) {
  onGetAndPost(server, path, [seconds](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [seconds](std::size_t, httplib::DataSink& sink) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      while (sink.is_writable() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return false;
    });
  });
}

// Headers, then `bytes` bytes every `everyMs` for up to `seconds` (or until
// the client goes): fast enough for a bound on slowness, never done.
inline void serveDripping(httplib::Server& server, const std::string& path, std::size_t bytes, int everyMs,
                          int seconds) {
  onGetAndPost(server, path, [=](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [=](std::size_t, httplib::DataSink& sink) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      const std::string drop(bytes, 'd');
      while (sink.is_writable() && std::chrono::steady_clock::now() < end) {
        if (!sink.write(drop.data(), drop.size()))
          return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
      }
      return false;
    });
  });
}

// A gzip body (Content-Encoding: gzip) of `bytes` zeros once decoded.
inline void serveGzipBomb(httplib::Server& server, const std::string& path, std::size_t bytes) {
  const std::string body = gzipOfZeros(bytes);
  onGetAndPost(server, path, [body](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(body, "application/json");
  });
}

} // namespace testsupport
