#pragma once
// The logged-in partner user's ski diary: the entries, each shown only once
// its details are in, sorted by day. The manager downloads it after each
// log-in and clears it at log-out; entries that arrive from an earlier
// download (another user's, or the same user's before logging in again)
// are deleted on arrival.
//
// Threads: the GUI thread only; the tasks hand entries over through queued
// signals.

#include "bridge/core/WrapContainer.h"

#include <QObject>
#include <QQmlListProperty>

#include <vector>

namespace pistora {

class DeepsearchHost;
class DiaryEntry;

class Diary : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQmlListProperty<pistora::DiaryEntry> entries READ entries NOTIFY entriesChanged)

public:
  // The manager is the parent.
  explicit Diary(DeepsearchHost* manager);
  ~Diary() override;

  QQmlListProperty<DiaryEntry> entries() { return m_entries.readOnlyProperty(); }
  const std::vector<DiaryEntry*>& entryList() const { return m_entries.items; }
  int userId() const { return m_userId; }

  void download(int userId);
  void clear();

signals:
  void entriesChanged();

private:
  void receiveDiaryEntry(pistora::DiaryEntry* entry, int download);
  void receiveCompletedDiaryEntry(pistora::DiaryEntry* entry, int download);
  bool current(DiaryEntry* entry, int download) const;

  int m_userId = -1;
  // Counts downloads and clears: a task's entries belong to the download
  // that started it, and a user id alone can't tell two log-ins apart.
  int m_download = 0;
  DeepsearchHost* m_manager;
  qmlbridge::WrapContainer<std::vector<DiaryEntry*>> m_entries;
};

} // namespace pistora
