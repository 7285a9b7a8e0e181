// Links, command lines and resume files in the forms the program is given:
// a dataset by name, with region and log-in parameters, in URI and token
// form, and the older XML resume file.

#include "Seeds.h"

#include <string>

namespace seeds {

namespace {

std::string mode(char m, const std::string& text) { return std::string(1, m) + text; }

std::string commandLine(std::initializer_list<std::string> arguments) {
  std::string out;
  for (const auto& a : arguments) {
    if (!out.empty())
      out += '\0';
    out += a;
  }
  return out;
}

} // namespace

void startupSeeds(SeedSet& seeds) {
  // The user's folders as xdg-user-dirs-update writes them.
  seeds.add("user_dirs", "xdg", "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  seeds.add("user_dirs", "absolute", "XDG_PICTURES_DIR=\"/\"\n");
  const std::string target = "startup_links";
  seeds.add(target, "token-form", mode(0, "ax3d:remote/alps%7Cregion=2%7Cregion-name=Nord"));
  seeds.add(target, "bundle", mode(0, "ax3d:bundles/demo/alps|region=1"));
  seeds.add(target, "uri-session", mode(0, "ax3d://alps?token=abc&sess_id=42&sess_name=Bob&trackid=7#West"));
  seeds.add(target, "uri-host-port", mode(1, "ax3d://user:pw@other.example:8443/demo/alps?region-index=3"));
  seeds.add(target, "uri-absolute", mode(1, "ax3d:///demo/../alps?show-db-ids=2"));
  seeds.add(target, "resume-lines", mode(2, "--remote\nalps\n--region-index=4\r\n-k\n"));
  seeds.add(target, "resume-broken", mode(2, "--region-index\nabc\n"));
  seeds.add(target, "last-startup",
            mode(3, "<options><remoteName>alps</remoteName><region-index>2</region-index>"
                    "<configuration-file>region.cfg</configuration-file></options>"));
  seeds.add(target, "last-startup-deep",
            mode(3, "<options><remoteName>alps</remoteName>" + nestedElements(kDeepNesting) + "</options>"));
  seeds.add(target, "command-line",
            mode(4, commandLine({"--offline", "--configuration-file", "a.cfg", "--webstart", "ax3d://alps",
                                 "--branding=beta", "--region-name", "Ost"})));
  // A link as long as a browser hands over: its log line once overflowed the
  // stack of the secret mask before any window.
  seeds.add(target, "command-line-long-link",
            mode(4, commandLine({"--webstart", "ax3d:///demo?region-name=" + std::string(30000, 'x')})));
  seeds.add(target, "command-line-long-user-info",
            mode(4, commandLine({"--webstart", "ax3d://u" + std::string(30000, 'x') + ":" + std::string(30000, 'p') + "@h/"})));
}

} // namespace seeds
