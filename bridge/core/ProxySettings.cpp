#include "bridge/core/ProxySettings.h"

#include "app/common/GlobalConfig.h"
#include "app/common/ShallowXml.h"
#include "engine/foundation/util/Log.h"

#include <QNetworkProxy>

#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <fstream>

namespace pt = boost::property_tree;
namespace fs = boost::filesystem;

namespace qmlbridge {

namespace {

// A host name without the characters no host name has and no XML file can
// hold: controls (a "&#0;" in the file read as a NUL), lone surrogates,
// U+FFFE and U+FFFF. Written raw, they made the next start set the file
// aside and lose the user's proxy.
QString withoutControls(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      result += c;
      result += text[++i];
      continue;
    }
    const ushort u = c.unicode();
    if ((u >= 0x20 && u < 0x7F) || (u > 0x9F && u < 0xD800) || (u >= 0xE000 && u <= 0xFFFD))
      result += c;
  }
  return result;
}

} // namespace

ProxySettings::ProxySettings(QObject* parent) : QObject(parent) {}

void ProxySettings::setActive(bool active) {
  if (m_active == active)
    return;
  m_active = active;
  emit activeChanged();
}

void ProxySettings::setHostName(const QString& given) {
  const QString hostName = withoutControls(given);
  if (m_hostName == hostName)
    return;
  m_hostName = hostName;
  emit hostNameChanged();
}

void ProxySettings::setPort(int port) {
  if (m_port == port)
    return;
  m_port = port;
  emit portChanged();
}

int ProxySettings::parsePort(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty())
    return 0;
  for (const QChar c : trimmed)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return -1;
  bool ok = false;
  const int port = trimmed.toInt(&ok);
  return ok && port >= 1 && port <= 65535 ? port : -1;
}

bool ProxySettings::use(bool active, const QString& hostName, const QString& portText) {
  const int port = parsePort(portText);
  if (port < 0)
    return false;
  setHostName(hostName);
  setPort(port);
  setActive(active);
  save();
  apply();
  return true;
}

fs::path ProxySettings::defaultPath() { return fs::path(GlobalConfig::instance()->applicationDataPath) / "proxy.cfg"; }

void ProxySettings::load() { load(defaultPath()); }

void ProxySettings::load(const fs::path& file) {
  try {
    pt::ptree tree;
    shallowxml::read(file.string(), tree);
    if (const boost::optional<bool> active = tree.get_optional<bool>("active"))
      setActive(*active);
    setHostName(QString::fromStdString(tree.get<std::string>("hostName", m_hostName.toStdString())));
    if (const boost::optional<int> port = tree.get_optional<int>("port"))
      setPort(*port);
  } catch (const std::exception& e) {
    // Whatever was read before the error stays. A file that is there but
    // cannot be read is set aside, so that the next save starts a good one
    // and the broken one can still be looked at.
    boost::system::error_code error;
    if (fs::exists(file, error)) {
      const fs::path aside = file.string() + ".broken";
      fs::rename(file, aside, error);
      LOG_WARNING(0, "cannot read the proxy settings " << file.string() << " (" << e.what() << "); "
                                                        << (error ? "left in place" : "moved to " + aside.string()));
    }
  }
}

void ProxySettings::save() { save(defaultPath()); }

void ProxySettings::save(const fs::path& file) {
  const fs::path temporary = file.string() + ".tmp";
  try {
    pt::ptree tree;
    tree.put("active", m_active);
    tree.put("hostName", m_hostName.toStdString());
    tree.put("port", static_cast<int>(m_port));
    {
      std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
      pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
      out.close();
      if (!out)
        throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, file);
  } catch (const std::exception&) {
    boost::system::error_code ignored;
    fs::remove(temporary, ignored);
  }
}

void ProxySettings::apply() {
  QNetworkProxy proxy;
  if (m_active) {
    proxy.setType(QNetworkProxy::HttpProxy);
    proxy.setHostName(m_hostName);
    proxy.setPort(static_cast<quint16>(m_port));
  } else {
    proxy.setType(QNetworkProxy::NoProxy);
  }
  QNetworkProxy::setApplicationProxy(proxy);
}

} // namespace qmlbridge
