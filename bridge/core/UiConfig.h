#pragma once
// A dataset's interface configuration: the "settings" element of its XML
// file as a tree of JavaScript values for the pages, and the words of a tool
// panel's initial state as ToolState. Must live in a QML engine: the values
// are made in the engine of the object's context.
//
// Threads: the GUI thread only.

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QXmlStreamReader;

namespace qmlbridge {

class UiConfig : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY changed)
  Q_PROPERTY(QJSValue settings READ settings NOTIFY changed)
public:
  enum ToolState { Inactive = 0, Expandable = 1, Permanent = 2 };
  Q_ENUM(ToolState)

  explicit UiConfig(QObject* parent = nullptr);

  QUrl source() const { return m_source; }
  // Reads the file once per change of the URL; failures are logged.
  void setSource(const QUrl& url);
  QJSValue settings() const { return m_settings; }

  // Inactive for an unknown word (names are case-sensitive).
  Q_INVOKABLE qmlbridge::UiConfig::ToolState parseToolState(const QString& text) const;
  static std::optional<ToolState> resolveToolState(const QString& text);

  void read();
  void readMainElements(QXmlStreamReader& reader);
  // Converts the element the reader stands on, through its end tag.
  QJSValue readSettingsImpl(QXmlStreamReader& reader);
  // A number, a boolean word or the text itself.
  static QJSValue mapString(const QString& text);

signals:
  void changed();

private:
  QUrl m_source;
  QJSValue m_settings;
};

} // namespace qmlbridge
