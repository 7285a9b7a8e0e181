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

void ChainedRead::skipElement() { m_reader.skipCurrentElement(); }

} // namespace xmlhelpers
