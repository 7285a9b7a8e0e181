#pragma once
// The QML face of the engine's language service: the languages the dataset
// offers, the current interface language, and the one Qt translation
// (":/translation_<language>.qm") installed for it, with Qt's own texts in
// the same language beside it. Every languageChanged
// reloads the translation; retranslateRequired reaches the process-wide
// Translator queued, so QML texts are re-evaluated from the event loop.
//
// Threads: the GUI thread only.

#include "bridge/core/SubsystemInterface.h"

#include <QString>
#include <QStringList>

class QTranslator;

namespace qmlbridge {

class Internationalization : public SubsystemInterface {
  Q_OBJECT
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
  Q_PROPERTY(QStringList languages READ languages NOTIFY languagesChanged)
public:
  Internationalization(BridgeViewer* viewer, QObject* parent);

  QString language() const { return m_language; }
  QStringList languages() const { return m_languages; }
  // Asks the engine to select `id`; the language changes only when the
  // engine accepted it (then in its lower case). Ignored while no engine is
  // held.
  void setLanguage(const QString& id);

  // The part of a system locale name ("it_IT") the viewer passes to
  // setLanguage: cut before the first "_" that stands after the first
  // character; a name without one ("C", "POSIX" included) is passed whole.
  static QString languageOfLocaleName(const QString& localeName);

signals:
  void languageChanged(const QString& languageId);
  void languagesChanged();
  void retranslateRequired(const QString& language);

protected slots:
  void updateTranslator();

protected:
  void onAttach() override;
  void onDetach() override;

private:
  QString m_language;
  QStringList m_languages;
  QTranslator* m_translator = nullptr;
  // Qt's own translation for the language, when the system has one.
  QTranslator* m_qtTranslator = nullptr;
};

} // namespace qmlbridge
