/*
 * Runs two independent fetches over a shared network manager: the update status check and the
 * choice of an installer for the manual update page. A status check goes from check() through
 * checkUrl(), fetch() and get() to processReply(), which has load() read the document and passes
 * the outcome to handleUpdateState(). A redirect leads through follow() back into check(), still
 * under the first address's deadline. In both classes m_reply marks the one request that counts;
 * it is cleared or replaced before results are reported, so a late answer is ignored.
 */
#include "app/UpdateStatus.h"

#include "app/ConfinedNetworkAccessManager.h"
#include "app/common/GlobalConfig.h"
#include "app/common/XmlHelpers.h"
#include "bridge/core/QmlBridge.h"
#include "bridge/core/ReplyGuard.h"
#include "engine/foundation/util/Log.h"

#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace qmlbridge {

const char* const kPlatformKey = "linux";
const char* const kFallbackPlatformKey = "macos";

namespace {

std::string text(const Version& v) {
  return std::to_string(v.get(0)) + "." + std::to_string(v.get(1)) + "." + std::to_string(v.get(2)) + "." +
         std::to_string(v.get(3));
}

} // namespace

// Null for a null element, which is what toElement() yields for a node that is no element;
// load()'s caller then skips the entry.
UpdateUrl* UpdateUrl::loaded(QObject* parent, const QDomElement& element) {
  auto* entry = new UpdateUrl(parent);
  if (!entry->load(element)) {
    delete entry;
    return nullptr;
  }
  return entry;
}

bool UpdateUrl::load(const QDomElement& element) {
  if (element.isNull())
    return false;
  m_minVersion->set(element.attribute("minVersion"));
  // A missing attribute reads as empty and so as not forced; "TRUE" forces, "1" does not.
  m_forced = element.attribute("force").compare("true", Qt::CaseInsensitive) == 0;
  // Takes the first child node only, so the address has to be the element's leading text; an
  // element without children gives an empty address.
  m_url = QUrl(element.firstChild().nodeValue());
  return true;
}

ManualUpdateChooser::ManualUpdateChooser(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), m_network(network) {}

QUrl ManualUpdateChooser::installerFor(const QByteArray& data, const QString& dataset) {
  QString refusal;
  QDomDocument document;
  if (!xmlhelpers::readTree(data, document, &refusal)) {
    LOG_INFO(0, "manual update: refused the document: " << refusal.toStdString());
    return QUrl();
  }
  const QDomElement root = document.documentElement();
  if (root.tagName() != "updates")
    return QUrl();
  for (QDomElement update = root.firstChildElement("update"); !update.isNull();
       update = update.nextSiblingElement("update")) {
    const QDomElement config = update.firstChildElement("config");
    const QDomElement download = update.firstChildElement("download");
    // The first entry with both elements and an exactly equal, case-sensitive name ends the
    // search, even if its address turns out malformed: choose() then falls back to the general
    // installer instead of trying later entries.
    if (!config.isNull() && !download.isNull() && config.text().trimmed() == dataset)
      return QUrl(download.text().trimmed(), QUrl::StrictMode);
  }
  return QUrl();
}

bool ManualUpdateChooser::trusted(const QUrl& url) const {
  // Without this, an address that has no host could be compared with an empty m_general, which has
  // none either.
  if (!url.isValid() || url.host().isEmpty())
    return false;
  // Compares with the addresses of the running choice, so choose() must have stored both before
  // this is called.
  const QString origin = ConfinedNetworkAccessManager::originOf(url);
  return origin == ConfinedNetworkAccessManager::originOf(m_general) ||
         origin == ConfinedNetworkAccessManager::originOf(m_document);
}

void ManualUpdateChooser::choose(const QUrl& document, const QUrl& general, const QString& dataset, bool offline) {
  if (m_reply) {
    // abort() emits finished at once; still connected, the dropped choice would offer its general
    // installer before the new one begins.
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
  }
  m_document = document;
  m_general = general;
  m_dataset = dataset;
  if (document.isEmpty()) {
    // Here and when offline, chosen is emitted before choose() returns, so listeners must be
    // connected beforehand.
    offer(general, "no update document");
    return;
  }
  if (offline) {
    offer(general, "offline: no update document fetched");
    return;
  }
  // The window's manager keeps redirects on the configured servers and
  // bounds the reply's size and time.
  m_reply = m_network->get(QNetworkRequest(document));
  QNetworkReply* reply = m_reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    if (reply != m_reply)
      return;
    // Cleared before offering, so that a slot of chosen may call choose() again without aborting
    // this reply. The deletion is deferred because the reply is still emitting and is read below.
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
      offer(m_general, "no update document: " + ReplyGuard::failureText(reply));
      return;
    }
    const QUrl found = installerFor(reply->readAll(), m_dataset);
    if (found.isEmpty())
      offer(m_general, "no matching update");
    else if (!trusted(found))
      offer(m_general, "refused the untrusted address '" + found.toString(QUrl::RemoveUserInfo) + "'");
    else
      offer(found, "update for '" + m_dataset + "'");
  });
}

void ManualUpdateChooser::offer(const QUrl& installer, const QString& why) {
  // User name and password are cut from the logged address only; the signal carries the address
  // unchanged.
  LOG_INFO(0, "manual update: offering '" << installer.toString(QUrl::RemoveUserInfo).toStdString() << "' ("
                                          << why.toStdString() << ")");
  emit chosen(installer, why);
}

UpdateStatus* UpdateStatus::createInstance(QNetworkAccessManager* network, QObject* parent) {
  return new UpdateStatusLinux(network, parent);
}

UpdateStatusXml::UpdateStatusXml(QNetworkAccessManager* network, QObject* parent)
    : UpdateStatus(parent), m_installed(QmlBridge::applicationVersion()), m_current(new QmlVersion(this)),
      m_required(new QmlVersion(this)), m_network(network), m_deadline(new QTimer(this)) {
  m_deadline->setSingleShot(true);
  connect(m_deadline, &QTimer::timeout, this, [this] {
    // Whole seconds, rounded down: the default 120000 ms reads as 120 s.
    fail("the update check did not finish within " + std::to_string(m_deadlineMs / 1000) + " s");
  });
  const QUrl configured(QString::fromStdString(GlobalConfig::instance()->updateStatusUrl));
  // Without a usable configured address the list stays empty, and only HTTPS passes until
  // setAllowedOrigins() is called.
  if (configured.isValid() && !configured.host().isEmpty())
    m_allowedOrigins << ConfinedNetworkAccessManager::originOf(configured);
}

bool UpdateStatusXml::isAllowed(const QUrl& url) const {
  if (!url.isValid() || url.host().isEmpty())
    return false;
  return url.scheme().compare("https", Qt::CaseInsensitive) == 0 ||
         m_allowedOrigins.contains(ConfinedNetworkAccessManager::originOf(url));
}

void UpdateStatusXml::checkUrl(const QUrl& url) {
  LOG_INFO(0, "checking update status");
  // False for a check begun from outside, whose start() also restarts a deadline still running.
  // follow() sets it, so all hops share the time given to the first address.
  if (!m_following) {
    m_redirects = 0;
    m_deadline->start(m_deadlineMs);
  }
  fetch(url);
}

void UpdateStatusXml::fetch(const QUrl& url) {
  if (!isAllowed(url)) {
    // Abort a request in flight first, so its answer cannot count.
    get(QUrl(), nullptr, nullptr);
    fail("the address '" + url.toString(QUrl::RemoveUserInfo).toStdString() +
         "' is neither HTTPS nor the update server's own");
    return;
  }
  get(url, this, SLOT(processReply()));
}

// Keeps at most one request: the previous one is silenced, then aborted, before the new one
// starts. An empty address therefore just cancels. The reply returned stays under m_reply and may
// be aborted and deleted by the next get() or fail(), so callers must not keep it. The disconnect
// covers this object's slots only.
QNetworkReply* UpdateStatusXml::get(const QUrl& url, QObject* receiver, const char* slot) {
  if (m_reply) {
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
  }
  if (url.isEmpty())
    return nullptr;
  // Asked unencoded, so that the bound counts the document as it arrives.
  QNetworkRequest request = ReplyGuard::unencoded(QNetworkRequest(url));
  // An HTTP redirect ends the reply and is followed here, as the <redirect>
  // element is: checked, counted and started over. Qt's own following with
  // the user's verdict sent hops twice and, from the third hop on, handed
  // over a redirect's empty body as the document.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  m_reply = m_network->get(request);
  // A silent or endless server must not hold the start.
  ReplyGuard::watch(m_reply);
  QNetworkReply* reply = m_reply;
  // A reply never finishes inside get(): its signal comes from the event loop.
  if (receiver && slot)
    connect(reply, SIGNAL(finished()), receiver, slot);
  return reply;
}

bool UpdateStatusXml::follow(const QUrl& target) {
  if (target.isEmpty()) {
    fail("a redirect that names no address");
    return false;
  }
  // Counted before the comparison: with a limit of 5 the fifth redirect makes 5 and is followed,
  // the sixth makes 6 and fails.
  if (++m_redirects > kMaxRedirects) {
    LOG_INFO(0, "update status: more than " << kMaxRedirects << " redirects");
    fail("more than " + std::to_string(kMaxRedirects) + " redirects");
    return false;
  }
  // The platform's check starts over with the new address.
  m_following = true;
  check(target);
  // The flag covers just the synchronous call. A check() that put off its checkUrl() would be
  // taken for a new check, with a fresh count and deadline. True is returned even if fetch()
  // refused the target, as that failure has been reported already.
  m_following = false;
  return true;
}

// Ends the check: the deadline is stopped and the request dropped before the state is reported, so
// neither can report a second failure. The handler comes last, so a check it starts is not aborted
// here.
void UpdateStatusXml::fail(const std::string& why) {
  m_deadline->stop();
  LOG_INFO(0, "update check failed: " << why);
  if (m_reply) {
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
  }
  handleUpdateState(Failed);
}

void UpdateStatusXml::processReply() {
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  // Without a sender, as in a direct call, the current request is meant.
  if (!reply)
    reply = m_reply;
  if (!reply || reply != m_reply)
    return;
  if (reply->error() != QNetworkReply::NoError) {
    fail(ReplyGuard::failureText(reply).toStdString());
    return;
  }
  const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
  if (location.isValid()) {
    // A redirect without a Location resolves to its own address: asked
    // again, it would only count up to the limit.
    const QUrl named = location.toUrl();
    const QUrl target = named.isEmpty() ? QUrl() : reply->url().resolved(named);
    // Given up before follow(), so that the next get() finds no request to abort.
    m_reply = nullptr;
    reply->deleteLater();
    follow(target);
    return;
  }
  const QByteArray body = reply->readAll();
  m_reply = nullptr;
  reply->deleteLater();
  const int result = load(body);
  if (result == 0) {
    fail("the status document cannot be read");
    return;
  }
  // Either the next request is under way, with m_reply and the deadline already its own, or fail()
  // has reported; touching the state here would disturb the one or repeat the other.
  if (result == 1)
    return;
  m_deadline->stop();
  // An installed version equal to the required one is enough.
  if (m_installed < requiredVersion()) {
    LOG_INFO(0, "an update is required (via URL check)");
    LOG_INFO(0, "   installed version: " << text(m_installed));
    LOG_INFO(0, "   required version : " << text(requiredVersion()));
    LOG_INFO(0, "   new version      : " << text(currentVersion()));
    handleUpdateState(UpdateRequired);
  } else {
    LOG_INFO(0, "update check completed, no updated required");
    handleUpdateState(Completed);
  }
}

int UpdateStatusXml::load(const QByteArray& data) {
  QString refusal;
  QDomDocument document;
  if (!xmlhelpers::readTree(data, document, &refusal)) {
    LOG_INFO(0, "update status: refused the document: " << refusal.toStdString());
    return 0;
  }
  const QDomElement root = document.documentElement();
  if (root.isNull() || root.tagName() != "updateStatus")
    return 0;
  // A redirect wins over versions in the same document: the return below leaves the versions and
  // entries of an earlier load as they were.
  const QDomElement redirect = root.firstChildElement("redirect");
  // Followed or, past the limit or without an address, the check ended
  // with that reason: either way the document did its part.
  if (!redirect.isNull()) {
    follow(QUrl(redirect.text().trimmed()));
    return 1;
  }
  m_current->set(root.firstChildElement("currentVersion").text());
  // This platform's key, else the one the status documents were first
  // written with.
  const QDomElement versions = root.firstChildElement("requiredVersion");
  // A document without <requiredVersion> gives a null element here, whose children are null too,
  // so both lookups fail and the current version, set above, becomes the required one.
  QDomElement required = versions.firstChildElement(kPlatformKey);
  if (required.isNull())
    required = versions.firstChildElement(kFallbackPlatformKey);
  if (required.isNull())
    m_required->set(m_current->version());
  else
    m_required->set(required.text());
  // Only the last document's entries count.
  qDeleteAll(m_updateUrls);
  // The old entries are deleted, so pointers taken from updateUrls() end with the next document
  // loaded.
  m_updateUrls.clear();
  // Finds entries at any depth below the root, not just its direct children.
  const QDomNodeList entries = root.elementsByTagName("updateUrl");
  for (int i = 0; i < entries.size(); ++i)
    if (UpdateUrl* entry = UpdateUrl::loaded(this, entries.at(i).toElement()))
      m_updateUrls.append(entry);
  return 2;
}

// Answers at once from the installed version, without a fetch and without changing
// requiredVersion(). An empty string requires nothing. When the version falls short,
// UpdateRequired is reported before false is returned; a check in flight goes on and reports its
// own result.
bool UpdateStatusXml::requireVersion(QString versionString) {
  if (versionString.isEmpty())
    return true;
  QmlVersion wanted;
  wanted.set(versionString);
  if (!(m_installed < wanted.version()))
    return true;
  LOG_INFO(0, "an update is required (via requireVersion)");
  LOG_INFO(0, "   installed version: " << text(m_installed));
  LOG_INFO(0, "   required version : " << text(wanted.version()));
  // For the log only: the value comes from the last status document loaded and plays no part in
  // the decision.
  LOG_INFO(0, "   new version      : " << text(currentVersion()));
  handleUpdateState(UpdateRequired);
  return false;
}

// Directly connected slots run inside this call, before fail(), processReply() or requireVersion()
// returns.
void UpdateStatusLinux::handleUpdateState(UpdateState state) {
  switch (state) {
  case Failed:
    emit failed();
    break;
  case Completed:
    emit completed();
    break;
  case UpdateRequired:
    emit updateRequired();
    break;
  }
}

} // namespace qmlbridge
