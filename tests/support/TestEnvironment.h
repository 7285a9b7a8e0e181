#pragma once
// A private temporary folder per test, with HOME and the XDG folders pointed
// into it, so nothing a test does reaches the real home folder. Everything is
// restored and removed when the object goes.

#include <boost/filesystem/path.hpp>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const boost::filesystem::path& path() const { return m_path; }
  boost::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  // Writes a file below the folder (creating sub-folders) and returns its path.
  boost::filesystem::path write(const std::string& relative, const std::string& content) const;

private:
  boost::filesystem::path m_path;
};

std::string readFile(const boost::filesystem::path& path);

class TestEnvironment {
public:
  TestEnvironment();
  ~TestEnvironment();

  const TempDir& dir() const { return m_dir; }
  boost::filesystem::path home() const { return m_dir / "home"; }

  // Sets (or with nullopt unsets) a variable for the lifetime of this object.
  void setVariable(const std::string& name, const std::optional<std::string>& value);

private:
  TempDir m_dir;
  std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace testsupport
