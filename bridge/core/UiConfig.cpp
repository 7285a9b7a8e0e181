/*
 * Reads an XML file into JavaScript values. A new source URL triggers read, which checks the root
 * element and passes the reader down; readSettingsImpl calls itself for child elements, and
 * mapString converts text and attribute values. They all advance the same reader, so each element
 * method has to stop exactly at its own element's end tag.
 */
#include "bridge/core/UiConfig.h"

#include "engine/foundation/util/Log.h"

#include <QFile>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QXmlStreamReader>

#include <stdexcept>

namespace qmlbridge {

UiConfig::UiConfig(QObject* parent) : QObject(parent) {}

void UiConfig::setSource(const QUrl& url) {
  if (url == m_source)
    return;
  m_source = url;
  read();
  emit changed();
}

// Nullopt keeps an unknown word apart from a real "Inactive"; parseToolState merges the two.
std::optional<UiConfig::ToolState> UiConfig::resolveToolState(const QString& text) {
  bool ok = false;
  const int value =
      QMetaEnum::fromType<ToolState>().keyToValue(text.toUtf8().constData(), &ok);
  if (!ok || text.isEmpty())
    return std::nullopt;
  return static_cast<ToolState>(value);
}

UiConfig::ToolState UiConfig::parseToolState(const QString& text) const {
  return resolveToolState(text).value_or(Inactive);
}

void UiConfig::read() {
  if (m_source.isEmpty())
    return;
  try {
    if (!m_source.isLocalFile())
      throw std::runtime_error("can only read local files");
    QFile file(m_source.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error("error opening the file");
    QXmlStreamReader reader(&file);
    if (reader.readNextStartElement()) {
      if (reader.name() != QLatin1String("ui"))
        throw std::runtime_error("unexpected root element");
      readMainElements(reader);
    }
    // Malformed XML throws nothing by itself: the element methods just stop, so the reader's error
    // is picked up here.
    if (reader.hasError())
      throw std::runtime_error("parser error: " + reader.errorString().toStdString());
  } catch (const std::exception& failure) {
    LOG_ERROR("error reading UI configuration file: " << failure.what());
  }
}

void UiConfig::readMainElements(QXmlStreamReader& reader) {
  while (reader.readNextStartElement()) {
    // A later settings element replaces an earlier one. Other elements are skipped whole, so one
    // nested in them is not found.
    if (reader.name() == QLatin1String("settings"))
      m_settings = readSettingsImpl(reader);
    else
      reader.skipCurrentElement();
  }
}

QJSValue UiConfig::readSettingsImpl(QXmlStreamReader& reader) {
  QQmlEngine* engine = qmlEngine(this);
  if (!engine)
    return QJSValue();
  const QXmlStreamAttributes attributes = reader.attributes();
  // Only the first attribute's name is tested, not its value. Children with the texts 4 and 7
  // become [4, 7]; their names are dropped.
  if (!attributes.isEmpty() && attributes.first().name() == QLatin1String("array")) {
    QJSValue array = engine->newArray();
    quint32 index = 0;
    while (!reader.atEnd()) {
      switch (reader.readNext()) {
      case QXmlStreamReader::StartElement:
        array.setProperty(index++, readSettingsImpl(reader));
        break;
      // The recursive call consumed the child's end tag, so this one closes the array itself.
      case QXmlStreamReader::EndElement:
        return array;
      case QXmlStreamReader::Invalid:
        return QJSValue();
      default:
        break;
      }
    }
    return QJSValue();
  }

  QJSValue result;
  if (!attributes.isEmpty()) {
    result = engine->newObject();
    for (const QXmlStreamAttribute& attribute : attributes)
      result.setProperty(attribute.name().toString(), mapString(attribute.value().toString()));
  }
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
    case QXmlStreamReader::StartElement: {
      // A child replaces plain text read so far with an object; a repeated child name overwrites
      // the earlier property.
      if (!result.isObject())
        result = engine->newObject();
      const QString name = reader.name().toString();
      result.setProperty(name, readSettingsImpl(reader));
      break;
    }
    case QXmlStreamReader::Characters:
      // Text counts only while there is no object: an element with unit="px" and the text 12
      // yields just the unit property.
      if (!reader.isWhitespace() && !result.isObject())
        result = mapString(reader.text().toString());
      break;
    case QXmlStreamReader::EndElement:
      // No attribute, child or text: a bare element acts as a switch that is on.
      if (result.isUndefined())
        result = QJSValue(true);
      return result;
    case QXmlStreamReader::Invalid:
      return QJSValue();
    default:
      break;
    }
  }
  return QJSValue();
}

QJSValue UiConfig::mapString(const QString& text) {
  bool ok = false;
  // Numbers come first, so "1" is the number 1 and not true; "3000000000" overflows int and is
  // taken by toFloat.
  const int integer = text.toInt(&ok);
  if (ok)
    return QJSValue(integer);
  const float number = text.toFloat(&ok);
  if (ok)
    return QJSValue(static_cast<double>(number));
  const QString lower = text.toLower();
  if (lower == QLatin1String("true") || lower == QLatin1String("yes") || lower == QLatin1String("on"))
    return QJSValue(true);
  if (lower == QLatin1String("false") || lower == QLatin1String("no") || lower == QLatin1String("off"))
    return QJSValue(false);
  return QJSValue(text);
}

} // namespace qmlbridge
