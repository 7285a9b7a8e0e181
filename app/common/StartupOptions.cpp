/*
 * Builds the program's start-up state from command line arguments, from a resume file with one
 * argument per line, or from an older XML file. The first two run through parseImpl, which lets
 * Boost's parser fill a Targets object and then derives the dataset state from its texts. A web
 * link, given as an option or handed to openWebstart, goes through parseWebstart, which picks one
 * of two link forms. Dataset names from all these routes pass through deriveRemoteUrl, which
 * places them below the configured download URL. GlobalConfig is read at the time of each call, so
 * its URL and data folder must be set before.
 */
#include "app/common/StartupOptions.h"

#include "app/common/GlobalConfig.h"
#include "app/common/SecretMask.h"
#include "app/common/ShallowXml.h"
#include "engine/foundation/util/Log.h"

#include <QUrl>
#include <QUrlQuery>

#include <boost/filesystem/operations.hpp>
#include <boost/program_options.hpp>
#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <fstream>

namespace fs = boost::filesystem;
namespace po = boost::program_options;

// Prefixes of the tokens in a link that is no URI. Each includes its '=' or '/', so "region=" does
// not match "region-name=x" and the order of the tests does not matter.
const char* const StartupOptions::RegionIndexString = "region=";
const char* const StartupOptions::RegionNameString = "region-name=";
const char* const StartupOptions::BundleCommandString = "bundles/";
const char* const StartupOptions::RemoteCommandString = "remote/";

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// An unsigned 32-bit decimal number and nothing else.
bool parseUnsigned(const std::string& text, std::uint32_t& value) {
  if (text.empty())
    return false;
  std::uint32_t parsed = 0;
  // from_chars takes no blank or sign here and ignores the locale. "12x" stops before the 'x' and
  // "4294967296" is out of range; both are refused, with `value` left as it was.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size())
    return false;
  value = parsed;
  return true;
}

std::string absoluteFromHere(const std::string& path) {
  // An empty path stays empty instead of being resolved against the working directory. Any other
  // relative path is fixed to the directory current now, so a later change of directory does not
  // alter it.
  if (path.empty())
    return path;
  return fs::absolute(fs::path(path)).string();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string dataFile(const char* name) {
  return (fs::path(GlobalConfig::instance()->applicationDataPath) / name).string();
}

void removeQuietly(const std::string& path) {
  // With an error code the removal does not throw, so a file that cannot be deleted does not undo
  // a successful load.
  boost::system::error_code ec;
  fs::remove(path, ec);
}

} // namespace

StartupOptions* StartupOptions::instance() {
  static StartupOptions startupOptions;
  return &startupOptions;
}

std::string StartupOptions::State::remoteName() const {
  if (!dataset.remoteUrl || dataset.remoteUrl->empty())
    return "";
  std::string path = QUrl(QString::fromStdString(*dataset.remoteUrl)).path(QUrl::FullyDecoded).toStdString();
  // Derived URLs end in '/', which would make splitPath return an empty name. A path
  // "/config/demo/alps/" is cut to "/config/demo/alps" and gives "alps".
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  std::string name, directory;
  splitPath(path, name, directory);
  return name;
}

void StartupOptions::parse(int argc, const char* const* argv) {
  m_arguments.clear();
  for (int i = 1; i < argc; ++i)
    m_arguments.emplace_back(argv[i]);
  // The program's name in argv[0] was skipped. parseImpl throws for malformed options, and m_state
  // is assigned only once it has returned.
  m_state = parseImpl(m_arguments);
}

namespace {

// Where the options land: the state's fields, and texts that parseImpl
// turns into the dataset state afterwards.
struct Targets {
  StartupOptions::State state;
  std::string remote, configurationFile, webstart, branding;
  bool showDbIds = false;
};

// The returned description keeps pointers and a reference into `t`, and they are written through
// when po::notify runs, not here. `t` must therefore stay alive and in place until then.
po::options_description declareOptions(Targets& t) {
  StartupOptions::State& state = t.state;
  // Wide enough that most descriptions stay on one line.
  po::options_description options("Options", 110, 60);
  // A switch alone means true, and "--offline=false" turns it off again. "region-name" has no
  // default, so its notifier runs only when the option was given.
  options.add_options()
      ("resume", po::value<bool>(&state.resume)->default_value(false)->implicit_value(true),
       "resumes the last started state")
      ("offline", po::value<bool>(&state.offline)->default_value(false)->implicit_value(true),
       "start with network functionality disabled")
      ("dev-utils", po::value<bool>(&state.devUtils)->default_value(false)->implicit_value(true),
       "activate development utils")
      ("show-db-ids", po::value<bool>(&t.showDbIds)->default_value(false)->implicit_value(true),
       "show the database identifiers of shapes")
      ("terminate-instances",
       po::value<bool>(&state.terminateInstances)->default_value(false)->implicit_value(true),
       "try to terminate other running instances")
      ("keep-working-dir,k", po::value<bool>(&state.keepWorkingDir)->default_value(false)->implicit_value(true),
       "keep the working directory")
      ("remote", po::value<std::string>(&t.remote), "the remote dataset to download and use")
      ("configuration-file", po::value<std::string>(&t.configurationFile), "the configuration file to start directly")
      ("region-name",
       po::value<std::string>()->notifier([&state](const std::string& v) { state.dataset.regionName = v; }),
       "specifies the name of the initially selected region")
      ("region-index", po::value<std::uint32_t>(&state.dataset.regionIndex)->default_value(0),
       "specifies the index of the initially selected region")
      ("webstart", po::value<std::string>(&t.webstart)->default_value(""), "for starting from a web browser")
      ("branding", po::value<std::string>(&t.branding)->default_value(""), "the branded dataset to use");
  return options;
}

// The declared long names; "k" is the one short name.
const char* const kLongNames[] = {"resume",      "offline",           "dev-utils",   "show-db-ids",
                                  "terminate-instances", "keep-working-dir", "remote", "configuration-file",
                                  "region-name", "region-index",      "webstart",    "branding"};

// Whether "--<name>" may be a declared option: its name or a beginning of
// one, which the parser takes for that option (or calls ambiguous).
bool mayBeDeclared(const std::string& name) {
  if (name.empty())
    return true; // "--" and "--=x": the parser's to judge
  // "off" begins "offline" and is kept; "re" begins several names and is kept for the parser to
  // call ambiguous; "offline2" begins none and is dropped.
  for (const char* declared : kLongNames)
    if (std::string(declared).rfind(name, 0) == 0)
      return true;
  return false;
}

// The parser takes each argument off the front of the rest, so a line of
// many thousand arguments took it a minute. What is not declared changes
// nothing, so it is left out first: an option whose name is no declared
// one's, and a bare argument, unless it follows an option that may take it
// as its value.
std::vector<std::string> argumentsThatMayMatter(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  bool valueMayFollow = false;
  for (const std::string& argument : arguments) {
    // The desktop's menu entry runs "korvane --webstart=%u", which without a
    // link is the empty value: the option's own default. The parser would
    // call an empty value after '=' malformed.
    if (argument == "--webstart=")
      continue;
    // A lone "-" counts as a bare argument.
    const bool option = argument.size() >= 2 && argument[0] == '-';
    bool keep = valueMayFollow;
    // The length handed to substr is the '=' position less the two dashes. Without a '=' it is
    // still a huge number, so the whole rest is the name. "--=x" gives length 0, an empty name.
    if (!keep && option)
      keep = argument[1] == '-' ? mayBeDeclared(argument.substr(2, argument.find('=') - 2)) : argument[1] == 'k';
    // Only a kept option without '=' lets the next argument through unchecked. Of "--remote alps
    // x", "alps" is kept and "x" dropped; of "--unknown alps", both are dropped.
    valueMayFollow = keep && option && argument.find('=') == std::string::npos;
    if (keep)
      kept.push_back(argument);
  }
  return kept;
}

} // namespace

StartupOptions::State StartupOptions::parseImpl(const std::vector<std::string>& arguments) {
  Targets targets;
  State& state = targets.state;
  std::string &remote = targets.remote, &configurationFile = targets.configurationFile,
              &webstart = targets.webstart, &branding = targets.branding;
  bool& showDbIds = targets.showDbIds;
  const po::options_description options = declareOptions(targets);

  po::variables_map values;
  // Unregistered options must be allowed, because an undeclared one directly after a kept option
  // passes the filter as its possible value.
  po::store(po::command_line_parser(argumentsThatMayMatter(arguments)).options(options).allow_unregistered().run(),
            values);
  // Only now are the fields of `targets` written, so nothing may be read from them earlier.
  po::notify(values);
  state.dataset.showDbIds = showDbIds;

  if (values.count("remote"))
    state.dataset.remoteUrl = deriveRemoteUrlFromName(remote);
  if (values.count("configuration-file"))
    state.dataset.configurationFile = absoluteFromHere(configurationFile);
  // Coming after "remote", a branding wins when both are given. It has a default and so is always
  // present in `values`; the test is therefore for emptiness, not for its count.
  if (!branding.empty())
    state.dataset.remoteUrl = deriveRemoteUrlFromName(branding);
  // The link is applied last. A URI replaces the whole dataset state, including what the options
  // above set, while the other form changes only the fields its tokens name.
  if (!webstart.empty()) {
    state.webstart = webstart;
    // parseWebstart works on m_state, so a separate object carries the state through it and this
    // object's own m_state stays as it was.
    StartupOptions applier;
    applier.m_state = state;
    applier.parseWebstart(webstart);
    state = applier.m_state;
  }
  // A member of a local variable is not moved from implicitly, so without std::move the state
  // would be copied.
  return std::move(targets.state);
}

// The resume file comes first; the old file is consulted only when that one is missing or could
// not be parsed.
void StartupOptions::load(bool deleteAfterReading) {
  const std::string path = serializationFilePath();
  boost::system::error_code ec;
  if (fs::exists(path, ec) && !ec) {
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    // The lines hold no program name, so unlike in parse the first one counts as an argument.
    for (std::string line; std::getline(file, line);)
      lines.push_back(line);
    try {
      // Parsed aside, so that a broken file leaves the command line's state
      // for the fallback to build on.
      State state = parseImpl(lines);
      m_arguments = std::move(lines);
      m_state = std::move(state);
      // Removed only after the state has been taken over, so a file that fails to parse stays on
      // disk.
      if (deleteAfterReading)
        removeQuietly(path);
      return;
    } catch (const std::exception& e) {
      // The parser's message can quote the offending argument, which may be a link with a token in
      // it, hence the masking.
      LOG_WARNING(10, "ignoring the resume file '" << path << "': " << maskSecrets(e.what()));
    }
  }
  loadOld(deleteAfterReading);
}

void StartupOptions::loadOld(bool deleteAfterReading) {
  const std::string path = oldSerializationFilePath();
  boost::property_tree::ptree tree;
  try {
    std::ifstream file(path, std::ios::binary);
    if (!file)
      return;
    shallowxml::read(file, tree);
  } catch (const std::exception& e) {
    LOG_WARNING(10, "ignoring the old start-up file '" << path << "': " << maskSecrets(e.what()));
    return;
  }
  // A file without this element changes nothing and is not deleted.
  if (!tree.get_child_optional("options"))
    return;
  // The branding serves only when "remoteName" is absent; an empty "remoteName" still wins. With
  // neither, the remote URL becomes an empty string, which remoteName() treats like none.
  std::string name = tree.get("options.remoteName", tree.get("options.branding", std::string()));
  m_state.dataset.remoteUrl = deriveRemoteUrlFromName(name);
  std::uint32_t index = 0;
  // Read as text, so that a missing or malformed number becomes 0 here instead of an exception.
  if (!parseUnsigned(tree.get("options.region-index", std::string()), index))
    index = 0;
  m_state.dataset.regionIndex = index;
  // Like the URL and the index, this field is overwritten even when its element is missing. The
  // other fields of m_state keep what they held.
  m_state.dataset.configurationFile = absoluteFromHere(tree.get("options.configuration-file", std::string()));
  if (deleteAfterReading)
    removeQuietly(path);
}

// The result tells only whether the scheme matched, not whether the link named a usable dataset.
// On false the state is untouched.
bool StartupOptions::openWebstart(const std::string& text) {
  if (!startsWith(text, "ax3d:"))
    return false;
  parseWebstart(text);
  return true;
}

void StartupOptions::parseWebstart(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::size_t schemeEnd = text.find("://");
  if (!text.empty() && colon != schemeEnd)
    parseNonUriWebstart(text);
  else
    parseUriWebstart(text);
}

void StartupOptions::parseUriWebstart(const std::string& text) {
  const QUrl url(QString::fromUtf8(text.data(), static_cast<int>(text.size())), QUrl::TolerantMode);
  // Only the dataset is replaced, and completely: fields the link does not mention return to their
  // defaults.
  m_state.dataset = parseUri(url);
}

void StartupOptions::parseNonUriWebstart(const std::string& original) {
  std::string text = original;
  // Browsers may deliver the separator percent-encoded, with either case of the hex digit, so it
  // is restored before the text is split.
  replaceAll(text, "%7C", "|");
  replaceAll(text, "%7c", "|");
  std::size_t start = 0;
  // "ax3d:bundles/demo|region=2" gives "ax3d", which matches no prefix and is dropped, then
  // "bundles/demo" and "region=2". After the last token `start` is one past the size, which ends
  // the loop. A repeated token overrides the earlier one.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(":|", start);
    if (end == std::string::npos)
      end = text.size();
    const std::string token = text.substr(start, end - start);
    start = end + 1;
    if (token.empty())
      continue;
    if (startsWith(token, RegionIndexString)) {
      std::uint32_t index = 0;
      // A malformed number keeps the index set before, unlike in loadOld, where it becomes 0.
      if (parseUnsigned(token.substr(std::char_traits<char>::length(RegionIndexString)), index))
        m_state.dataset.regionIndex = index;
    } else if (startsWith(token, RegionNameString)) {
      m_state.dataset.regionName = token.substr(std::char_traits<char>::length(RegionNameString));
    } else if (startsWith(token, BundleCommandString)) {
      m_state.dataset.remoteUrl = deriveRemoteUrlFromName(token.substr(std::char_traits<char>::length(BundleCommandString)));
    } else if (startsWith(token, RemoteCommandString)) {
      m_state.dataset.remoteUrl = deriveRemoteUrlFromName(token.substr(std::char_traits<char>::length(RemoteCommandString)));
    }
  }
}

StartupOptions::DatasetState StartupOptions::parseUri(const QUrl& url) {
  DatasetState state;
  // A link that deriveRemoteUrl refuses yields an empty string here, not an unset value.
  state.remoteUrl = deriveRemoteUrl(url).toString().toStdString();
  const QUrlQuery query(url);
  for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
    const QString& key = item.first;
    const QString& value = item.second;
    if (key == "region-index") {
      bool ok = false;
      const int index = value.toInt(&ok, 10);
      state.regionIndex = ok ? static_cast<std::uint32_t>(index) : 0u;
    } else if (key == "region-name") {
      state.regionName = value.toStdString();
    } else if (key == "token") {
      // "anonymous" stands for no log-in, so the field stays at its default; the session id is
      // treated alike.
      if (value != "anonymous")
        state.token = value.toStdString();
    } else if (key == "sess_id") {
      if (value != "anonymous")
        state.sessionId = value.toStdString();
    } else if (key == "sess_name") {
      state.sessionName = value.toStdString();
    } else if (key == "trackid" || key == "track") {
      state.trackId = value.toStdString();
    } else if (key == "show-db-ids") {
      bool ok = false;
      const int flag = value.toInt(&ok, 10);
      // Only a nonzero number turns this on: "1" does, while "0", "true" and an empty value do
      // not.
      state.showDbIds = !value.isEmpty() && ok && flag != 0;
    }
  }
  // Read after the query, so the fragment wins: "?region-name=A#B" selects "B".
  if (url.hasFragment())
    state.regionName = url.fragment(QUrl::FullyDecoded).toStdString();
  return state;
}

bool StartupOptions::linkFitsDataset(const DatasetState& link, const DatasetState& running) {
  // A link without a path derives to the configuration folder itself, which names no dataset.
  // `named` turns that URL into an unset one, so such a link fits a program running without a
  // dataset. An empty string from a refused link is not converted and differs from unset.
  const std::string folder = deriveRemoteUrl(QUrl(QStringLiteral("ax3d:"))).toString().toStdString();
  const auto named = [&folder](const std::optional<std::string>& url) {
    return url && *url == folder ? std::optional<std::string>() : url;
  };
  return named(link.remoteUrl) == named(running.remoteUrl);
}

QUrl StartupOptions::deriveRemoteUrl(const QUrl& url) {
  if (!url.isValid())
    return QUrl();
  QUrl base(QString::fromStdString(GlobalConfig::instance()->configDownloadUrl));
  QUrl link(url);
  const QString linkPath = link.path(QUrl::FullyDecoded);
  if (linkPath == "/" || linkPath.isEmpty()) {
    link.setPath(link.host(QUrl::FullyDecoded), QUrl::DecodedMode);
    link.setHost(QString());
  }
  // A link names a dataset, never a server: its user information, host and
  // port are not used, and its path always lies inside the configuration
  // folder ("/demo/alps" is "demo/alps" there, not the server's root).
  std::string path = link.path(QUrl::FullyDecoded).toStdString();
  // Leading slashes go, so "//demo/alps" becomes "demo/alps". A path of slashes alone becomes
  // empty and leads to the folder itself.
  const std::size_t first = path.find_first_not_of('/');
  path = first == std::string::npos ? std::string() : path.substr(first);
  // With a slash added at both ends, one search finds the segment at the start, in the middle and
  // at the end, and a name such as "a..b" still passes. The path is already decoded, so "%2E%2E"
  // is found too.
  if (("/" + path + "/").find("/../") != std::string::npos || ("/" + path + "/").find("/./") != std::string::npos) {
    LOG_WARNING(0, "a link's path may not hold '..' or '.': the link names no dataset");
    return QUrl();
  }
  QString folder = base.path(QUrl::FullyDecoded);
  if (!folder.endsWith('/'))
    folder += '/';
  // Decoded mode takes a '%' in the path literally, so what was decoded above is not decoded a
  // second time.
  base.setPath(folder + QString::fromStdString(path), QUrl::DecodedMode);
  // The closing slash gives each dataset one spelling, so "demo/alps" and "demo/alps/" compare
  // equal in linkFitsDataset.
  if (!base.path().endsWith('/'))
    base.setPath(base.path(QUrl::FullyDecoded) + "/", QUrl::DecodedMode);
  return base;
}

std::string StartupOptions::deriveRemoteUrlFromName(const std::string& name) {
  if (name.empty())
    return "";
  // The third slash leaves the host empty. With two, "demo/alps" would lose "demo" as a host name.
  const std::string link = "ax3d:///" + name;
  return deriveRemoteUrl(QUrl(QString::fromUtf8(link.data(), static_cast<int>(link.size())))).toString().toStdString();
}

void StartupOptions::splitPath(const std::string& path, std::string& name, std::string& directory) {
  // "/config/demo/alps" gives the name "alps" and the directory "/config/demo". A path ending in
  // '/' gives an empty name, so remoteName strips that first.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    name = path;
    directory.clear();
    return;
  }
  name = path.substr(slash + 1);
  directory = path.substr(0, slash);
}

std::string StartupOptions::serializationFilePath() { return dataFile("resume.cfg"); }

std::string StartupOptions::oldSerializationFilePath() { return dataFile("laststartup.cfg"); }
