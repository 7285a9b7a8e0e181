#pragma once
// How the program was asked to start: switches of the command line, the
// dataset to open (a remote dataset on the configuration server or a local
// configuration file), the region to select first, and what a web link in
// the "ax3d" scheme carries (log-in token, community session, track).
//
// Filled by main from the command line, possibly replaced by the resume
// files, and changed at run time by links the desktop hands over. GUI thread
// only; only the creation of the one instance is thread-safe.
//
// A relative "--configuration-file" (or the one of "laststartup.cfg") is made
// absolute against the working folder at the time it is read, because main
// changes that folder before the main window opens the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QUrl;

class StartupOptions {
public:
  struct DatasetState {
    // The configuration folder of a remote dataset (ends in "/"), or the
    // empty text when the link naming it was invalid.
    std::optional<std::string> remoteUrl;
    std::optional<std::string> configurationFile;
    std::optional<std::string> regionName;
    // All bits set: no region index given.
    std::uint32_t regionIndex = 0xFFFFFFFFu;
    std::optional<std::string> token;
    std::optional<std::string> sessionId;
    std::optional<std::string> sessionName;
    std::optional<std::string> trackId;
    bool showDbIds = false;
  };

  struct State {
    bool resume = false;
    bool offline = false;
    bool devUtils = false;
    bool terminateInstances = false;
    bool keepWorkingDir = false;
    // The "--webstart" value when it was not empty; a second instance sends
    // it to the running one.
    std::string webstart;
    DatasetState dataset;

    // The last non-empty segment of the remote URL's path ("alps" for
    // ".../configs/alps/"); "" without a remote URL.
    std::string remoteName() const;
  };

  static StartupOptions* instance();

  // The command line of main; argument 0 (the program) is left out.
  // Throws std::exception (boost program_options) on a malformed option value.
  void parse(int argc, const char* const* argv);

  // Replaces the state from "resume.cfg" (deleted afterwards when asked), or,
  // when that file is missing or does not parse, from "laststartup.cfg".
  void load(bool deleteAfterReading);

  // Applies `text` when it is a link of the "ax3d:" scheme (case-sensitive).
  bool openWebstart(const std::string& text);
  // Applies a link in URI form ("ax3d://alps?token=...") or token form
  // ("ax3d:remote/alps|region=2") to the dataset state.
  void parseWebstart(const std::string& text);

  static DatasetState parseUri(const QUrl& url);
  // Whether a link's dataset state is meant for the running one: both name
  // the same remote dataset, or neither names one. A link naming none (such
  // as "ax3d:///?trackid=7", whose remote URL is the configuration folder
  // itself) carries only parameters, for whatever dataset runs, a local
  // configuration file included.
  static bool linkFitsDataset(const DatasetState& link, const DatasetState& running);
  // The configuration folder on the configuration server that a link names.
  static QUrl deriveRemoteUrl(const QUrl& url);
  static std::string deriveRemoteUrlFromName(const std::string& name);
  // At the last "/": name after it, directory before it; without "/" the
  // whole text is the name.
  static void splitPath(const std::string& path, std::string& name, std::string& directory);

  static std::string serializationFilePath();    // <data folder>/resume.cfg
  static std::string oldSerializationFilePath(); // <data folder>/laststartup.cfg

  const State& state() const { return m_state; }
  State& state() { return m_state; }
  const std::vector<std::string>& arguments() const { return m_arguments; }

  // Token prefixes of the token form.
  static const char* const RegionIndexString;  // "region="
  static const char* const RegionNameString;   // "region-name="
  static const char* const BundleCommandString; // "bundles/"
  static const char* const RemoteCommandString; // "remote/"

  StartupOptions() = default; // tests make their own

private:
  // Parses `arguments` into a new state; throws on a malformed value.
  static State parseImpl(const std::vector<std::string>& arguments);
  void loadOld(bool deleteAfterReading);
  void parseUriWebstart(const std::string& text);
  void parseNonUriWebstart(const std::string& text);

  State m_state;
  std::vector<std::string> m_arguments;
};
