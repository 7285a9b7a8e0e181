/*
 * Keeps the interface language in step with the engine and swaps the installed Qt translators
 * whenever it changes. setLanguage(), onAttach() and onDetach() all end in languageChanged, which
 * runs updateTranslator(); that in turn asks for the texts to be evaluated again. An empty
 * m_language stands for no language and leaves no translator installed.
 */
#include "bridge/core/Internationalization.h"

#include "app/common/Translator.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/util/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qmlbridge {

Internationalization::Internationalization(BridgeViewer* viewer, QObject* parent)
    : SubsystemInterface(viewer, parent) {
  connect(this, &Internationalization::languageChanged, this, &Internationalization::updateTranslator);
  // Queued, so the other direct receivers of languageChanged have run before the texts are
  // evaluated again.
  connect(this, &Internationalization::retranslateRequired, Translator::instance(), &Translator::retranslate,
          Qt::QueuedConnection);
}

QString Internationalization::languageOfLocaleName(const QString& localeName) {
  const int cut = localeName.indexOf(QLatin1Char('_'));
  // Both -1 (no underscore) and 0 (a leading one) return the whole name; "it_IT" gives "it".
  return cut > 0 ? localeName.left(cut) : localeName;
}

void Internationalization::setLanguage(const QString& id) {
  if (id == m_language)
    return;
  if (!hasKorvaneApplication())
    return;
  InternationalizationAPI* service = getKorvaneApplication()->getInternationalizationAPI();
  service->selectLanguage(id.toLocal8Bit().toStdString());
  // The engine's answer counts, not the request. If "it" is current and "IT" is asked for, the
  // engine still reports "it", and no translation is reloaded; a refused language ends the same
  // way.
  const QString current = QString::fromStdString(service->getCurrentLanguageID());
  if (current == m_language)
    return;
  m_language = current;
  emit languageChanged(m_language);
}

void Internationalization::updateTranslator() {
  for (QTranslator** translator : {&m_translator, &m_qtTranslator})
    if (*translator) {
      // The old translators go first, so no text of the previous language remains when the new one
      // lacks a file. After a detach the work ends with this removal.
      QCoreApplication::removeTranslator(*translator);
      (*translator)->deleteLater();
      *translator = nullptr;
    }
  if (m_language.isEmpty())
    return;
  // Qt's own texts (the file dialogs' labels and buttons) in the same
  // language, from the system's Qt translations; installed first, so the
  // interface's own translation is asked first. English has none to load.
  m_qtTranslator = new QTranslator(this);
  if (m_qtTranslator->load(QLocale(m_language), QStringLiteral("qt"), QStringLiteral("_"),
                           QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(m_qtTranslator);
  const QString file = QStringLiteral(":/translation_") + m_language + QStringLiteral(".qm");
  m_translator = new QTranslator(this);
  // A translator that fails to load is not installed but stays in its member, and the next change
  // deletes it.
  const bool installed =
      m_translator->load(file, QString(), QString(), QString()) && QCoreApplication::installTranslator(m_translator);
  if (installed)
    LOG_INFO(50, "loaded and installed translation file");
  else
    LOG_INFO(50, "failed to load and install translation file");
  // Emitted after a failed load too, since the previous translation is gone and the shown texts
  // must follow.
  emit retranslateRequired(m_language);
}

void Internationalization::onAttach() {
  InternationalizationAPI* service = getKorvaneApplication()->getInternationalizationAPI();
  // Appends to the list, relying on onDetach() having emptied it.
  for (const std::string& id : service->listAvailableLanguages())
    m_languages.append(QString::fromStdString(id));
  m_language = QString::fromStdString(service->getCurrentLanguageID());
  Translator::instance()->setDefaultLanguage(QString::fromStdString(service->getDefaultLanguageID()));
  emit languagesChanged();
  // Emitted without a comparison, so that the translation of the engine's initial language is
  // loaded on attaching.
  emit languageChanged(m_language);
}

void Internationalization::onDetach() {
  m_languages.clear();
  m_language.clear();
  emit languagesChanged();
  emit languageChanged(m_language);
}

} // namespace qmlbridge
