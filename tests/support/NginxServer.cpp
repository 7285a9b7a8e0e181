/*
 * Runs a private nginx as a child process that serves one folder on a loopback port, and reads its
 * log files to tell what was requested. start() picks a port and launch() writes a config for it,
 * spawns nginx and polls until a connection succeeds; a failed try leads to another port. The
 * config, logs and temporary folders all live under m_dir, which later launches use again. m_pid
 * is positive only while there is a child to signal and reap, and both launch() and stop() rely on
 * that.
 */
#include "tests/support/NginxServer.h"

#include <boost/filesystem/operations.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace fs = boost::filesystem;

namespace {

// Binding with port 0 left in the address makes the kernel choose a free port, which getsockname()
// then reads back. Returns 0 on failure, which start() counts as a used-up attempt.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

} // namespace

// Made absolute because nginx resolves a relative root against its prefix, which launch() sets to
// m_dir.
NginxServer::NginxServer(const fs::path& root) : m_root(fs::absolute(root)) {}

NginxServer::~NginxServer() { stop(); }

std::string NginxServer::executable() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (::access(candidate, X_OK) == 0)
      return candidate;
  }
  return std::string();
}

std::string NginxServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(m_port);
}

void NginxServer::start() {
  if (executable().empty())
    throw std::runtime_error("NginxServer: nginx is not installed (scripts/deps)");
  // The port is free when asked for but may be taken before nginx binds it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = freePort();
    if (port > 0 && launch(port)) {
      // Stored only once nginx has answered, so a failed attempt's port does not reach baseUrl().
      m_port = port;
      return;
    }
  }
  throw std::runtime_error("NginxServer: nginx did not start: " + errorLog());
}

// True leaves a running child in m_pid. A child that exits early or does not answer in time is
// reaped before false is returned.
bool NginxServer::launch(int port) {
  const fs::path dir = m_dir.path();
  for (const char* sub : {"body", "proxy", "fastcgi", "uwsgi", "scgi"})
    fs::create_directories(dir / sub);
  const fs::path config = dir / "nginx.conf";
  {
    // The inner scope closes the stream, so the whole config is on disk before nginx reads it.
    std::ofstream out(config.string());
    // Without daemon and master process, the spawned process is itself the one that serves, so
    // m_pid is the right one to wait for and signal. The probe log format is what readAccessLog()
    // parses: change them together.
    out << "daemon off;\n"
        << "master_process off;\n"
        << "pid " << (dir / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "error.log").string() << " warn;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        << "  default_type application/octet-stream;\n"
        << "  sendfile on;\n"
        << "  log_format probe '$request_method $request_uri $status \"$http_range\"';\n"
        << "  access_log " << (dir / "access.log").string() << " probe;\n"
        << "  client_body_temp_path " << (dir / "body").string() << ";\n"
        << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
        << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
        << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
        << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << port << ";\n"
        << "    root " << m_root.string() << ";\n"
        << "  }\n"
        << "}\n";
  }
  // Leaves errorLog() with the messages of the latest launch only.
  fs::remove(dir / "error.log");

  const std::string program = executable();
  const std::string errorPath = (dir / "error.log").string();
  const std::string prefix = dir.string() + "/";
  const std::string configPath = config.string();
  // The pointers refer to the named strings above, which must live until posix_spawn() returns.
  // The -e option covers errors raised before the config is read.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                             const_cast<char*>("-e"), const_cast<char*>(errorPath.c_str()),
                             const_cast<char*>("-p"), const_cast<char*>(prefix.c_str()),
                             const_cast<char*>("-c"), const_cast<char*>(configPath.c_str()),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outPath = (dir / "stdout.log").string();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order: descriptor 1 must already be the log file when it is copied to 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return false;
  m_pid = pid;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Checked before connecting, since another process holding the port would accept too. A
    // successful wait also reaps the child, so its pid must be forgotten before the system reuses
    // it.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;  // exited: most likely the port was taken meanwhile
      return false;
    }
    if (accepts(port))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop();
  return false;
}

// Does nothing without a child, so repeated calls are harmless. SIGTERM gets ten seconds before
// SIGKILL.
void NginxServer::stop() {
  if (m_pid <= 0)
    return;
  ::kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(m_pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_pid = -1;
}

std::string NginxServer::errorLog() const {
  std::ifstream in((m_dir.path() / "error.log").string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// nginx logs a request after answering it, so a client can be done before its line appears; hence
// the polling. After ten seconds the result may hold fewer than atLeast entries.
std::vector<NginxRequest> NginxServer::requests(std::size_t atLeast) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::vector<NginxRequest> result = readAccessLog();
    if (result.size() >= atLeast || std::chrono::steady_clock::now() > deadline)
      return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<NginxRequest> NginxServer::readAccessLog() const {
  std::vector<NginxRequest> result;
  std::ifstream in((m_dir.path() / "access.log").string());
  std::string line;
  while (std::getline(in, line)) {
    // <method> <uri> <status> "<range>"; a missing header logs as "-".
    std::istringstream fields(line);
    NginxRequest request;
    fields >> request.method >> request.uri >> request.status;
    // For GET /a 206 "bytes=0-3" the quotes are at 11 and 21, so substr(12, 9) gives bytes=0-3.
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open != std::string::npos && close > open)
      request.range = line.substr(open + 1, close - open - 1);
    if (request.range == "-")
      request.range.clear();
    result.push_back(request);
  }
  return result;
}

} // namespace testsupport
