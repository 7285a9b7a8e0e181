// The start-up options' readers of outside text: links of the ax3d scheme
// (token and URI form, as a running program gets them), command lines, and
// the two resume files.
//
// Input: one byte choosing the reader, then its text.
//   0  a link through openWebstart/parseWebstart, then remoteName
//   1  a link through parseUri and deriveRemoteUrl
//   2  "resume.cfg" lines, loaded with "laststartup.cfg" beside it
//   3  "laststartup.cfg"
//   4  command-line arguments separated by NUL bytes, each also masked as
//      the program logs it

#include "FuzzSupport.h"

#include "app/common/GlobalConfig.h"
#include "app/common/SecretMask.h"
#include "app/common/StartupOptions.h"

#include <QUrl>

#include <cstdint>
#include <string>
#include <vector>

// The program reads the file whole, however long; a megabyte holds nesting
// far deeper than a recursive reader survives. scripts/fuzz gives campaigns
// the same -max_len.
constexpr std::size_t kMaxInput = 1024 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput)
    return 0;
  fuzzsupport::setUp();
  GlobalConfig* config = GlobalConfig::instance();
  config->configDownloadUrl = "https://update.korvane.example/update_2.0/public/configs/";
  config->applicationDataPath = fuzzsupport::scratchFolder();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  volatile std::size_t sink = 0;

  StartupOptions options;
  switch (data[0] % 5) {
  case 0:
    if (!options.openWebstart(text))
      options.parseWebstart(text);
    sink = sink + options.state().remoteName().size();
    break;
  case 1: {
    const QUrl url(QString::fromUtf8(text.data(), static_cast<int>(text.size())), QUrl::TolerantMode);
    const StartupOptions::DatasetState state = StartupOptions::parseUri(url);
    sink = sink + state.remoteUrl.value_or("").size() + state.regionIndex;
    break;
  }
  case 2:
    fuzzsupport::clearScratch();
    fuzzsupport::writeScratchFile("resume.cfg", text);
    fuzzsupport::writeScratchFile("laststartup.cfg", std::string("<options><branding>beta</branding></options>"));
    options.load(true);
    break;
  case 3:
    fuzzsupport::clearScratch();
    fuzzsupport::writeScratchFile("laststartup.cfg", text);
    options.load(true);
    break;
  default: {
    std::vector<std::string> arguments{"korvane"};
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at)
      if (at == text.size() || text[at] == '\0') {
        arguments.push_back(text.substr(start, at - start));
        start = at + 1;
      }
    std::vector<const char*> argv;
    for (const auto& a : arguments) {
      argv.push_back(a.c_str());
      // As the program logs each argument.
      sink = sink + maskSecrets(a).size();
    }
    try {
      options.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const std::exception&) {
      // A malformed option is reported by main; only a crash matters here.
    }
    break;
  }
  }
  sink = sink + options.state().dataset.remoteUrl.value_or("").size();
  return 0;
}
