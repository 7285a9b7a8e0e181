// The proxy file as the bridge's proxy settings save it.

#include "Seeds.h"

#include "bridge/core/ProxySettings.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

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
    // The same texts for the nesting count in front of the reader.
    seeds.add("shallow_xml", setting.name, readFile(file));
  }
  {
    // A character reference to NUL in the host name: the saved file once
    // held a raw NUL and was set aside at the next start.
    qmlbridge::ProxySettings proxy;
    proxy.setActive(true);
    proxy.setHostName("proxy.example.org");
    proxy.setPort(3128);
    const std::string file = work / "nul";
    proxy.save(file);
    std::string text = readFile(file);
    const std::size_t host = text.find("proxy.example.org");
    require(host != std::string::npos, "the proxy writer wrote no host name");
    text.insert(host + 5, "&#0;");
    seeds.add("proxy_file", "host-name-with-nul", text);
  }
  // The file's elements are top-level ones: a deep one after them.
  qmlbridge::ProxySettings proxy;
  const std::string file = work / "deep";
  proxy.save(file);
  seeds.add("proxy_file", "deep", readFile(file) + nestedElements(kDeepNesting));
  // Markup the count passes over: attributes holding '>', comments, CDATA,
  // declarations and empty elements, as the tree writer writes them.
  boost::property_tree::ptree tree;
  tree.put("a.<xmlattr>.x", "1>2");
  tree.put("a.b.<xmlcomment>", " <c><d> ");
  tree.put("a.b.e", "<![CDATA[ <f> ]]>");
  tree.add_child("a.g", boost::property_tree::ptree());
  std::ostringstream text;
  boost::property_tree::write_xml(text, tree);
  seeds.add("shallow_xml", "markup", text.str());
  seeds.add("shallow_xml", "declarations",
            "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a><![CDATA[<b>]]><c x='>'/><!-- <d> --></a>");
}

} // namespace seeds
