#include "app/common/XmlHelpers.h"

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

bool fitsTreeReader(const QByteArray& data, QString* why, int maxDepth) {
  QXmlStreamReader reader(data);
  // Documents are matched by their prefixed names as written.
  reader.setNamespaceProcessing(false);
  int depth = 0;
  QString reason;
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
  if (why)
    *why = reason;
  return reason.isEmpty();
}

} // namespace xmlhelpers
