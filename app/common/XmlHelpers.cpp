#include "app/common/XmlHelpers.h"

#include <QDomDocument>
#include <QTextCodec>
#include <QXmlStreamReader>

namespace xmlhelpers {

bool readElementText(QXmlStreamReader& reader, const QString& name, QString& out) {
  if (!reader.isStartElement() || reader.name() != name)
    return false;
  out = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
  return true;
}

ChainedRead::~ChainedRead() {
  if (m_skipUnmatched && !m_matched)
    skipElement();
}

void ChainedRead::skipElement() {
  // A read whose text did not convert has consumed its element already;
  // skipping from its end would swallow the rest of the parent.
  if (m_reader.isStartElement())
    m_reader.skipCurrentElement();
}

} // namespace xmlhelpers

namespace xmlhelpers {

namespace {

// The encoding an XML declaration at the very start names, or an empty text.
// Only the declaration itself counts: a processing instruction whose target
// merely begins with "xml" ("<?xml-stylesheet encoding=...?>") names none.
QByteArray declaredEncoding(const QByteArray& data) {
  if (!data.startsWith("<?xml") || data.size() < 6)
    return QByteArray();
  const char next = data.at(5);
  if (next != ' ' && next != '\t' && next != '\r' && next != '\n')
    return QByteArray();
  // A declaration is short; what runs on is no declaration we read.
  const int end = data.indexOf("?>");
  if (end < 0 || end > 1024)
    return QByteArray();
  const QByteArray declaration = data.left(end);
  int at = declaration.indexOf("encoding");
  while (at >= 0) {
    int i = at + 8;
    const auto blank = [&declaration](int j) {
      return j < declaration.size() && (declaration[j] == ' ' || declaration[j] == '\t' || declaration[j] == '\r' ||
                                        declaration[j] == '\n');
    };
    const bool startsName = at > 0 && blank(at - 1);
    while (blank(i))
      ++i;
    if (startsName && i < declaration.size() && declaration[i] == '=') {
      ++i;
      while (blank(i))
        ++i;
      if (i < declaration.size() && (declaration[i] == '"' || declaration[i] == '\'')) {
        const int close = declaration.indexOf(declaration[i], i + 1);
        if (close > i)
          return declaration.mid(i + 1, close - i - 1);
      }
      return QByteArray();
    }
    at = declaration.indexOf("encoding", at + 8);
  }
  return QByteArray();
}

// The characters of `data`; false with the reason when the named encoding
// is unknown.
bool decode(const QByteArray& data, QString& text, QString& why) {
  // A byte-order mark wins over what the declaration says.
  QTextCodec* codec = QTextCodec::codecForUtfText(data, nullptr);
  if (!codec) {
    const QByteArray name = declaredEncoding(data);
    codec = name.isEmpty() ? QTextCodec::codecForName("UTF-8") : QTextCodec::codecForName(name);
    if (!codec) {
      why = QStringLiteral("an unknown encoding \"%1\"").arg(QString::fromLatin1(name.left(64)));
      return false;
    }
  }
  text = codec->toUnicode(data);
  return true;
}

bool checkText(const QString& text, QString& reason, int maxDepth) {
  // Reading from characters, the reader decodes nothing: a declaration's
  // encoding is not taken again.
  QXmlStreamReader reader(text);
  // Documents are matched by their prefixed names as written.
  reader.setNamespaceProcessing(false);
  int depth = 0;
  while (!reader.atEnd() && reason.isEmpty()) {
    switch (reader.readNext()) {
    case QXmlStreamReader::StartElement:
      if (++depth > maxDepth)
        reason = QStringLiteral("elements nested deeper than %1").arg(maxDepth);
      break;
    case QXmlStreamReader::EndElement:
      --depth;
      break;
    case QXmlStreamReader::DTD:
      reason = QStringLiteral("a document type declaration");
      break;
    default:
      break;
    }
  }
  if (reason.isEmpty() && reader.hasError())
    reason = QStringLiteral("%1:%2:%3").arg(reader.lineNumber()).arg(reader.columnNumber()).arg(reader.errorString());
  return reason.isEmpty();
}

} // namespace

bool decodeDocument(const QByteArray& data, QString& text, QString* why) {
  QString reason;
  const bool decoded = decode(data, text, reason);
  if (why)
    *why = reason;
  return decoded;
}

bool fitsTreeReader(const QByteArray& data, QString* why, int maxDepth) {
  QString text;
  QString reason;
  if (decode(data, text, reason))
    checkText(text, reason, maxDepth);
  if (why)
    *why = reason;
  return reason.isEmpty();
}

bool readTree(const QByteArray& data, QDomDocument& document, QString* why, int maxDepth) {
  QString text;
  QString reason;
  if (decode(data, text, reason) && checkText(text, reason, maxDepth)) {
    // The tree reader gets characters too, and so decodes nothing again.
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, false, &message, &line, &column))
      reason = QStringLiteral("%1:%2:%3").arg(line).arg(column).arg(message);
  }
  if (why)
    *why = reason;
  return reason.isEmpty();
}

} // namespace xmlhelpers
