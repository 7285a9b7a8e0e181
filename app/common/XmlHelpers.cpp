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
