#pragma once
// Reading the partner service's documents: parsed without namespace
// processing, so names are matched as written, "snow:" prefix included.
// A missing or unreadable attribute gives its default. Any thread (each
// document belongs to the thread that reads it).

#include <QDomElement>
#include <QString>
#include <QVector>

class QByteArray;
class QDomDocument;

namespace pistora::xml {

// Parses `body`; a body that is not well-formed, declares a DTD or nests
// deeper than xmlhelpers::kMaxTreeDepth raises std::runtime_error with
// "<line>:<column>:<message>" or "refused: <reason>".
void parse(const QByteArray& body, QDomDocument& document);

// The document's element when it has that name, else a null element.
QDomElement documentElement(const QDomDocument& document, const QString& name);
// Every element of that name at any depth below `element`, in document order,
// but none inside another of that name: nested ones would be read once more
// with each enclosing one, and a small reply would multiply.
QVector<QDomElement> elementsBelow(const QDomElement& element, const QString& name);
// The first child element of that name, or a null element.
QDomElement firstChild(const QDomElement& element, const QString& name);

QString text(const QDomElement& element, const QString& attribute);
int integer(const QDomElement& element, const QString& attribute);
double real(const QDomElement& element, const QString& attribute);
// True exactly for the text "true".
bool flag(const QDomElement& element, const QString& attribute);

} // namespace pistora::xml
