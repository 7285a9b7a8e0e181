#pragma once
// How QML pages translate their texts. Pages append `translator.dynamic` (always
// empty) to every translated text, so each binding is evaluated again when
// translationChanged() is emitted on a language change.
//
// GUI thread only.

#include <QObject>
#include <QString>
#include <QUrl>

class QQmlEngine;
class QTranslator;

class Translator : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString dynamic READ dynamic NOTIFY translationChanged)
  Q_PROPERTY(QString currentLanguage READ currentLanguage NOTIFY currentLanguageChanged)
  Q_PROPERTY(QString defaultLanguage READ defaultLanguage WRITE setDefaultLanguage NOTIFY defaultLanguageChanged)

public:
  static Translator* instance();
  // Makes the object the engine's context property "translator".
  static void installIn(QQmlEngine* engine);

  QString dynamic() const { return QString(); }
  QString currentLanguage() const { return m_currentLanguage; }
  QString defaultLanguage() const { return m_defaultLanguage; }
  void setDefaultLanguage(const QString& language);

  Q_INVOKABLE QString translate(const QString& context, const QString& key, int n) const;
  Q_INVOKABLE QString translate(const QString& context, const QString& key) const;
  // The context is the QML file's base name: "ShapeView" for .../ShapeView.qml.
  Q_INVOKABLE QString translateWithUrlContext(const QUrl& url, const QString& key) const;

  // Picks the current language's value of "{de=Hallo, en=Hello}", else the
  // default language's, else "*untranslated text*".
  Q_INVOKABLE QString autoTranslate(const QString& text) const;

public slots:
  void retranslate(const QString& language);

signals:
  void translationChanged();
  void currentLanguageChanged();
  void defaultLanguageChanged();

private:
  Translator() = default;

  QString m_currentLanguage;
  QString m_defaultLanguage;
};
