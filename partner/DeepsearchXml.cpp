/*
 * Turns a service reply into a DOM tree and reads typed values out of it. parse() comes first and
 * is the only step that throws. The lookups after it answer with null elements or empty lists, and
 * the attribute readers with defaults, so a caller can chain them without checking each step.
 */
#include "partner/DeepsearchXml.h"

#include "app/common/XmlHelpers.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomNodeList>

#include <stdexcept>

namespace pistora::xml {

void parse(const QByteArray& body, QDomDocument& document) {
  QString message;
  if (!xmlhelpers::readTree(body, document, &message)) {
    // A document that is not well-formed says where, as the tree reader would.
    const bool malformed = !message.isEmpty() && message[0].isDigit();
    // The reader's message starts with a digit only when it carries a position, so "3:14:..."
    // passes unchanged, while any other text, an empty one included, gets the "refused: " prefix.
    throw std::runtime_error((malformed ? "" : "refused: ") + message.toStdString());
  }
}

QDomElement documentElement(const QDomDocument& document, const QString& name) {
  QDomElement element = document.documentElement();
  if (element.tagName() != name)
    return QDomElement();
  return element;
}

QVector<QDomElement> elementsBelow(const QDomElement& element, const QString& name) {
  QVector<QDomElement> result;
  if (element.isNull())
    return result;
  // A walk without recursion that does not enter a match: every element is
  // listed at most once, however the matches nest.
  QDomNode node = element.firstChild();
  while (!node.isNull()) {
    if (node.isElement() && node.toElement().tagName() == name) {
      result.push_back(node.toElement());
    } else if (node.hasChildNodes()) {
      node = node.firstChild();
      continue;
    }
    // Climbs until an ancestor has a next sibling. Reaching `element` ends the walk, which keeps
    // it from running on into the siblings of `element`.
    while (node.nextSibling().isNull()) {
      node = node.parentNode();
      if (node.isNull() || node == element)
        return result;
    }
    node = node.nextSibling();
  }
  return result;
}

QDomElement firstChild(const QDomElement& element, const QString& name) {
  if (element.isNull())
    return QDomElement();
  return element.firstChildElement(name);
}

QString text(const QDomElement& element, const QString& attribute) { return element.attribute(attribute); }

int integer(const QDomElement& element, const QString& attribute) {
  bool ok = false;
  // "12.5", an empty value or a number beyond int fails the conversion and gives 0.
  const int value = element.attribute(attribute, QStringLiteral("0")).toInt(&ok, 10);
  return ok ? value : 0;
}

double real(const QDomElement& element, const QString& attribute) {
  bool ok = false;
  const double value = element.attribute(attribute, QStringLiteral("0.0")).toDouble(&ok);
  return ok ? value : 0.0;
}

bool flag(const QDomElement& element, const QString& attribute) {
  return element.attribute(attribute) == QLatin1String("true");
}

} // namespace pistora::xml
