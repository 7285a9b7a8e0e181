/*
 * Keeps one working state and moves it between its data parts and XML files in the sessions
 * folder. Saving writes the name, the date and one `data` element per part; loading resets
 * everything, then offers each `data` element to the parts until one recognises its internalName.
 * The state decides whether save() without a name may write: only a Persistent session, one
 * already saved under a name, does so. File paths are built by getFullFilePath, which refuses
 * names that are not plain. The list of stored sessions is read anew from the folder at start and
 * after each successful save.
 */
#include "bridge/core/Session.h"

#include "app/common/GlobalConfig.h"
#include "app/common/WholeFile.h"
#include "engine/foundation/util/Log.h"

#include <QFile>
#include <QMetaObject>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace qmlbridge {

namespace {

// A name becomes one file or folder inside the sessions folder, never a way
// out of it.
bool isPlainName(const std::string& name) {
  // The search for ".." also refuses it inside a name: "a.b" passes, "a..b" does not. An empty
  // name passes, so callers deal with it themselves.
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != ".." && name.find("..") == std::string::npos;
}

// Reads the children of the current `session` element for its name and
// date; `data` elements go to `offer`, everything else is skipped.
template <class Offer>
void readSessionChildren(QXmlStreamReader& reader, QString& displayName, QDateTime& date, Offer offer) {
  // Each branch must consume its element through the end tag; otherwise the loop would take a
  // nested element for the next child or stop at the wrong end tag.
  while (reader.readNextStartElement()) {
    if (reader.name() == QLatin1String("displayName"))
      displayName = reader.readElementText(QXmlStreamReader::SkipChildElements);
    else if (reader.name() == QLatin1String("date"))
      date = QDateTime::fromString(reader.readElementText(QXmlStreamReader::SkipChildElements), Qt::ISODate);
    else if (reader.name() == QLatin1String("data"))
      offer(reader);
    else
      reader.skipCurrentElement();
  }
}

// The text with every character an XML document cannot hold (a lone
// surrogate, most control characters, U+FFFE and U+FFFF) replaced by U+FFFD:
// the writer refuses them, and a name read from a file declaring another
// encoding can carry them, which made the session unsavable.
QString xmlWritable(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A proper pair is copied whole, because the range test below refuses each half alone. D83D
    // DE00 stays as it is, while D83D followed by a letter becomes U+FFFD and the letter is kept.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      result += c;
      result += text[++i];
      continue;
    }
    const ushort u = c.unicode();
    const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u <= 0xFFFD);
    result += allowed ? c : QChar(QChar::ReplacementCharacter);
  }
  return result;
}

} // namespace

SessionData::SessionData(QObject* parent) : QObject(parent) {}

SessionData::SessionData(const QString& internalName, QObject* parent)
    : QObject(parent), m_internalName(internalName) {}

QObject* SessionData::getViewer() const { return m_session ? m_session->viewer() : nullptr; }

bool SessionData::load(QXmlStreamReader& reader) {
  const QXmlStreamAttributes attributes = reader.attributes();
  // The presence test matters for a part without a name: a missing attribute reads as empty and
  // would otherwise equal its empty internalName.
  if (!attributes.hasAttribute(QLatin1String("internalName")) ||
      attributes.value(QLatin1String("internalName")) != m_internalName)
    return false;
  onLoad(reader);
  return true;
}

void SessionData::save(QXmlStreamWriter& writer) {
  writer.writeStartElement(QStringLiteral("data"));
  writer.writeAttribute(QStringLiteral("internalName"), m_internalName);
  // onSave must close every element it opens, since the next call closes whichever element is
  // innermost.
  onSave(writer);
  writer.writeEndElement();
}

void SessionData::setInternalName(const QString& name) {
  if (name == m_internalName)
    return;
  m_internalName = name;
  emit internalNameChanged();
}

void SessionData::onLoad(QXmlStreamReader& reader) { reader.skipCurrentElement(); }

// The dot belongs to it: getStoredSessions compares it with the path's extension, which includes
// the dot.
const std::string Session::Extension = ".session";

// Each part holds a plain pointer back to its session. These callbacks keep it in step with the
// container: clear nulls it in every part, append sets it.
Session::Session(QObject* parent) : QObject(parent), m_data(this), m_sessionList(new SessionList(this)) {
  m_data.changed = [this] { emit dataChanged(); };
  m_data.clear = [this] {
    for (SessionData* part : m_data.items)
      part->detach();
  };
  m_data.append = [this](SessionData* part) { part->attach(this); };
}

QAbstractListModel* Session::sessionList() const { return m_sessionList; }

// The C++ way to add a part, with the same attaching and signal as the callbacks. Only the pointer
// is stored; the part's parent does not change.
void Session::appendPart(SessionData* part) {
  m_data.items.push_back(part);
  part->attach(this);
  emit dataChanged();
}

QString Session::fullFilePath() const {
  if (m_fileName.isEmpty())
    return QString();
  return QString::fromStdString(checkedFilePath(m_fileName));
}

void Session::setViewer(QObject* viewer) {
  if (m_viewer.data() == viewer)
    return;
  m_viewer = viewer;
  emit viewerChanged();
}

void Session::setStorageDir(const QString& dir) {
  if (dir == m_storageDir)
    return;
  m_storageDir = dir;
  emit storageDirChanged();
}

void Session::setDisplayName(const QString& given) {
  // Cleaned before the comparison and the storing, so m_displayName always holds text that save()
  // can write.
  const QString name = xmlWritable(given);
  if (name == m_displayName)
    return;
  m_displayName = name;
  emit displayNameChanged();
}

void Session::setDate(const QDateTime& date) {
  // Validity is compared as well, so a change between a valid and an invalid date is announced
  // even if the two compare equal.
  if (date == m_date && date.isValid() == m_date.isValid())
    return;
  m_date = date;
  emit dateChanged();
}

void Session::setState(State state) {
  if (state == m_state)
    return;
  m_state = state;
  emit stateChanged();
}

void Session::setFileName(const QString& name) {
  if (name == m_fileName)
    return;
  m_fileName = name;
  emit fileNameChanged();
}

// Runs once QML has set the properties, so storageDir is known. The folder must exist before the
// listing, because the directory iterator throws on a missing one.
void Session::componentComplete() {
  fs::create_directories(getBasePath());
  refreshStoredSessions();
  reset();
}

QString Session::getInitialName() {
  QVariant name;
  // The C++ method is neither a slot nor invokable, so the lookup finds only a function declared
  // in QML. Without one, the session's date serves as the name.
  if (metaObject()->indexOfMethod("getInitialName()") >= 0 &&
      QMetaObject::invokeMethod(this, "getInitialName", Qt::DirectConnection, Q_RETURN_ARG(QVariant, name)))
    return name.toString();
  return m_date.toString(Qt::TextDate);
}

QString Session::uniqueFileName() const {
  for (;;) {
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The name's file, as saving it would write it.
    if (!fs::exists(getFullFilePath(name.toStdString())))
      return name;
  }
}

// With storageDir "work" the result is sessions/work below the application data folder; with an
// empty one it is sessions itself.
std::string Session::getBasePath() const {
  const std::string dir = m_storageDir.toUtf8().toStdString();
  if (!dir.empty() && !isPlainName(dir))
    throw std::invalid_argument("the session storage folder \"" + dir +
                                "\" is not a plain folder name inside the sessions folder");
  fs::path base = fs::path(GlobalConfig::instance()->applicationDataPath) / "sessions";
  if (!dir.empty())
    base /= dir;
  return base.string();
}

std::string Session::getFullFilePath(const std::string& name) const {
  if (name.empty())
    return std::string();
  if (!isPlainName(name))
    throw std::invalid_argument("the session name \"" + name + "\" is not a plain file name inside the sessions folder");
  return (fs::path(getBasePath()) / (name + Extension)).string();
}

std::string Session::checkedFilePath(const QString& name) const {
  try {
    return getFullFilePath(name.toUtf8().toStdString());
  } catch (const std::invalid_argument& refused) {
    qWarning("Session: refused: %s", refused.what());
    return std::string();
  }
}

std::vector<std::string> Session::getStoredSessions() const {
  std::vector<std::string> paths;
  for (fs::directory_iterator it(getBasePath()), end; it != end; ++it) {
    // Subfolders are not searched, so sessions of another storageDir stay out, and a folder whose
    // name ends in .session is skipped.
    if (fs::is_regular_file(it->status()) && it->path().extension().string() == Extension)
      paths.push_back(it->path().string());
  }
  return paths;
}

bool Session::getSessionInfo(const std::string& path, Info& info) {
  info.path = path;
  // The stem of "abc.session" is "abc", the name load() and save() take. Path and name are filled
  // in even when the result is false.
  info.fileName = QString::fromUtf8(fs::path(path).stem().string().c_str());
  QFile file(QString::fromUtf8(path.c_str()));
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QXmlStreamReader reader(&file);
  if (!reader.readNextStartElement() || reader.name() != QLatin1String("session"))
    return false;
  readSessionChildren(reader, info.displayName, info.date, [](QXmlStreamReader& r) { r.skipCurrentElement(); });
  return true;
}

void Session::refreshStoredSessions() {
  std::vector<Info> entries;
  for (const std::string& path : getStoredSessions()) {
    Info info;
    if (getSessionInfo(path, info))
      entries.push_back(std::move(info));
  }
  // Oldest first. The folder gives its files in no particular order, and those that cannot be
  // opened or have another root element are already left out.
  std::stable_sort(entries.begin(), entries.end(), [](const Info& a, const Info& b) { return a.date < b.date; });
  m_sessionList->update(std::move(entries));
}

void Session::reset() {
  setState(Created);
  setFileName(QString());
  // The date must be set before the display name, because getInitialName may fall back on it.
  setDate(QDateTime::currentDateTime());
  setDisplayName(getInitialName());
  for (SessionData* part : m_data.items)
    part->reset();
}

void Session::load(const QString& fileName) {
  // Resetting first means that a refused name, an unreadable file or a wrong root element leaves a
  // fresh Created session, not the previous one.
  reset();
  const std::string path = checkedFilePath(fileName);
  if (path.empty())
    return;
  QFile file(QString::fromUtf8(path.c_str()));
  if (!file.open(QIODevice::ReadOnly))
    return;
  QXmlStreamReader reader(&file);
  if (!reader.readNextStartElement() || reader.name() != QLatin1String("session"))
    return;
  QString displayName;
  QDateTime date;
  // Parts are asked in their order and the first match takes the element. An element no part
  // claims must still be skipped, or the reader would stay inside it.
  readSessionChildren(reader, displayName, date, [this](QXmlStreamReader& r) {
    for (SessionData* part : m_data.items) {
      if (part->load(r))
        return;
    }
    r.skipCurrentElement();
  });
  setDate(date);
  setDisplayName(displayName);
  setFileName(fileName);
  // ReadOnly keeps save() from overwriting the loaded file; save(fileName) still writes and makes
  // the session Persistent.
  setState(ReadOnly);
}

void Session::save(const QString& fileName) {
  const std::string path = checkedFilePath(fileName);
  if (path.empty())
    return;
  // A killed program or a full disk leaves the previous session whole.
  const bool written = wholefile::replace(QString::fromUtf8(path.c_str()), [this](QIODevice& device) {
    QXmlStreamWriter writer(&device);
    writer.setAutoFormatting(true);
    // A negative indent means tabs, one for each level.
    writer.setAutoFormattingIndent(-1);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("session"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    writer.writeTextElement(QStringLiteral("displayName"), m_displayName);
    // This format must match the one readSessionChildren parses. It drops milliseconds:
    // 10:20:30.456 is read back as 10:20:30.
    writer.writeTextElement(QStringLiteral("date"), m_date.toString(Qt::ISODate));
    for (SessionData* part : m_data.items)
      part->save(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return !writer.hasError();
  });
  // On failure the state, the file name and the list stay as they were, so the session does not
  // pass for saved.
  if (!written) {
    LOG_ERROR("cannot save the session " << path);
    return;
  }
  setFileName(fileName);
  setState(Persistent);
  refreshStoredSessions();
}

void Session::save() {
  if (m_state == Persistent)
    save(m_fileName);
}

void Session::makeReadOnly() { setState(ReadOnly); }

SessionList::SessionList(QObject* parent) : QAbstractListModel(parent) {}

void SessionList::update(std::vector<Session::Info>&& entries) {
  // Replaces the rows in two steps: a reset to an empty list, then one insertion. Three entries
  // are announced as rows 0 to 2; with none the last row would be -1, so the insertion is left
  // out.
  beginResetModel();
  m_entries.clear();
  endResetModel();
  if (entries.empty()) {
    m_entries = std::move(entries);
    return;
  }
  beginInsertRows(QModelIndex(), 0, static_cast<int>(entries.size()) - 1);
  m_entries = std::move(entries);
  endInsertRows();
}

int SessionList::rowCount(const QModelIndex&) const { return static_cast<int>(m_entries.size()); }

QVariant SessionList::data(const QModelIndex& index, int role) const {
  // Rejects an invalid index and a row beyond the current entries before the vector is read.
  if (index.row() < 0 || index.column() < 0 || !index.model() || index.row() >= rowCount())
    return QVariant();
  const Session::Info& entry = m_entries[static_cast<size_t>(index.row())];
  switch (role) {
  case PathRole:
    return QString::fromUtf8(entry.path.c_str());
  case FileNameRole:
    return entry.fileName;
  case DisplayNameRole:
    return entry.displayName;
  case DateRole:
    return entry.date;
  default:
    return QVariant();
  }
}

QHash<int, QByteArray> SessionList::roleNames() const {
  // These are the names a QML delegate reads. The role numbers start at 257, just above
  // Qt::UserRole, clear of Qt's own roles.
  return {{PathRole, "path"}, {FileNameRole, "fileName"}, {DisplayNameRole, "displayName"}, {DateRole, "date"}};
}

} // namespace qmlbridge
