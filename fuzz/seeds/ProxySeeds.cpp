// The proxy file as the bridge's proxy settings save it.

#include "Seeds.h"

#include "bridge/core/ProxySettings.h"

namespace seeds {

void proxySeeds(SeedSet& seeds) {
  WorkFolder work;
  struct Setting {
    const char* name;
    bool active;
    const char* host;
    int port;
  };
  const Setting settings[] = {{"off", false, "", 80},
                              {"http", true, "proxy.example.org", 3128},
                              {"entities", true, "pr\xC3\xB6xy&<1>\"'", 65535}};
  for (const Setting& setting : settings) {
    qmlbridge::ProxySettings proxy;
    proxy.setActive(setting.active);
    proxy.setHostName(QString::fromUtf8(setting.host));
    proxy.setPort(setting.port);
    const std::string file = work / setting.name;
    proxy.save(file);
    seeds.add("proxy_file", setting.name, readFile(file));
  }
  // The file's elements are top-level ones: a deep one after them.
  qmlbridge::ProxySettings proxy;
  const std::string file = work / "deep";
  proxy.save(file);
  seeds.addForCampaigns("proxy_file", "deep", readFile(file) + nestedElements(kDeepNesting));
}

} // namespace seeds
