#include "tests/support/TestEnvironment.h"

#include <boost/filesystem.hpp>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = boost::filesystem;

namespace testsupport {

TempDir::TempDir() {
  fs::path base = fs::temp_directory_path();
  std::string pattern = (base / "korvane-test-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a temporary folder below " + base.string());
  m_path = pattern;
}

TempDir::~TempDir() {
  boost::system::error_code ignored;
  // Tests make read-only files and folders; give write access back first.
  for (fs::recursive_directory_iterator it(m_path, ignored), end; it != end; it.increment(ignored)) {
    if (!fs::is_symlink(it->symlink_status()))
      fs::permissions(it->path(), fs::owner_all | fs::add_perms, ignored);
  }
  fs::remove_all(m_path, ignored);
}

fs::path TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path target = m_path / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target.string(), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out)
    throw std::runtime_error("cannot write " + target.string());
  return target;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// Environments alive at once, oldest first. A fixture that swaps its
// environment for a new one ends the older one while the newer lives, so the
// values to restore cannot simply follow the order of the ends. Both are
// never destroyed: an environment held by a static of its own (a benchmark's
// loaded collections) ends at exit, after a list made at its first use would
// have gone.
std::mutex& liveMutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}

std::vector<TestEnvironment*>& liveEnvironments() {
  static auto* const live = new std::vector<TestEnvironment*>;
  return *live;
}

void putBack(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

} // namespace

TestEnvironment::TestEnvironment() {
  fs::create_directories(home());
  fs::create_directories(m_dir / "xdg-data");
  fs::create_directories(m_dir / "xdg-cache");
  fs::create_directories(m_dir / "xdg-config");
  fs::create_directories(m_dir / "xdg-runtime");
  fs::permissions(m_dir / "xdg-runtime", fs::owner_all);
  setVariable("HOME", home().string());
  setVariable("XDG_DATA_HOME", (m_dir / "xdg-data").string());
  setVariable("XDG_CACHE_HOME", (m_dir / "xdg-cache").string());
  setVariable("XDG_CONFIG_HOME", (m_dir / "xdg-config").string());
  setVariable("XDG_RUNTIME_DIR", (m_dir / "xdg-runtime").string());
  std::lock_guard<std::mutex> lock(liveMutex());
  liveEnvironments().push_back(this);
}

TestEnvironment::~TestEnvironment() {
  std::lock_guard<std::mutex> lock(liveMutex());
  std::vector<TestEnvironment*>& live = liveEnvironments();
  const auto self = std::find(live.begin(), live.end(), this);
  for (const auto& [name, value] : m_saved) {
    // A newer environment that set the variable too saved this one's value
    // and still holds it; it takes over what was there before this one.
    const auto heir = std::find_if(std::next(self), live.end(),
                                   [&name = name](const TestEnvironment* e) { return e->m_saved.count(name) > 0; });
    if (heir != live.end())
      (*heir)->m_saved[name] = value;
    else
      putBack(name, value);
  }
  live.erase(self);
}

void TestEnvironment::setVariable(const std::string& name, const std::optional<std::string>& value) {
  std::lock_guard<std::mutex> lock(liveMutex());
  if (!m_saved.count(name)) {
    const char* old = std::getenv(name.c_str());
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  putBack(name, value);
}

} // namespace testsupport
