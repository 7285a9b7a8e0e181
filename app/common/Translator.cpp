/*
 * Serves translations by two routes: translate() asks the translators installed in Qt, while
 * autoTranslate() picks from a text that carries its own languages. The stored current and default
 * language steer only the second route. retranslate() installs no translator, so a caller that
 * swaps translators must do so first, or the pages read the old texts again.
 */
#include "app/common/Translator.h"

#include "engine/foundation/util/AssociativeArray.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>

#include <map>

namespace {
const char* const kUntranslated = "*untranslated text*";
}

Translator* Translator::instance() {
  static Translator theTranslator;
  return &theTranslator;
}

void Translator::installIn(QQmlEngine* engine) {
  // The engine must not take the process-wide object for its own.
  QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
  engine->rootContext()->setContextProperty("translator", instance());
}

void Translator::setDefaultLanguage(const QString& language) {
  if (language == m_defaultLanguage)
    return;
  m_defaultLanguage = language;
  emit defaultLanguageChanged();
  emit translationChanged();
}

QString Translator::translate(const QString& context, const QString& key, int n) const {
  const QByteArray c = context.toUtf8();
  const QByteArray k = key.toUtf8();
  // With n = -1, the value the overloads without a number pass, Qt puts no count into the text.
  return QCoreApplication::translate(c.constData(), k.constData(), nullptr, n);
}

QString Translator::translate(const QString& context, const QString& key) const { return translate(context, key, -1); }

QString Translator::translateWithUrlContext(const QUrl& url, const QString& key) const {
  // baseName() stops at the first dot, so "Shape%20View.page.qml" gives the context "Shape View".
  const QString context = QFileInfo(url.fileName(QUrl::FullyDecoded)).baseName();
  return translate(context, key, -1);
}

QString Translator::autoTranslate(const QString& text) const {
  std::map<std::string, std::string> values;
  if (!parseAssociativeArray(text.toUtf8().toStdString(), values))
    return kUntranslated;
  // Keys must match exactly: "de_AT" does not find "de".
  auto found = values.find(m_currentLanguage.toUtf8().toStdString());
  if (found == values.end())
    found = values.find(m_defaultLanguage.toUtf8().toStdString());
  if (found == values.end())
    return kUntranslated;
  return QString::fromUtf8(found->second.c_str(), static_cast<int>(found->second.size()));
}

void Translator::retranslate(const QString& language) {
  const bool changed = language != m_currentLanguage;
  m_currentLanguage = language;
  if (changed)
    emit currentLanguageChanged();
  emit translationChanged();
}
