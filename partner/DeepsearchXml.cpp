#include "partner/DeepsearchXml.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomNodeList>

#include <stdexcept>

namespace pistora::xml {

void parse(const QByteArray& body, QDomDocument& document) {
  QString message;
  int line = 0;
  int column = 0;
  if (!document.setContent(body, false, &message, &line, &column))
    throw std::runtime_error(QStringLiteral("%1:%2:%3").arg(line).arg(column).arg(message).toStdString());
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
  const QDomNodeList nodes = element.elementsByTagName(name);
  result.reserve(nodes.size());
  for (int i = 0; i < nodes.size(); ++i)
    result.push_back(nodes.at(i).toElement());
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
