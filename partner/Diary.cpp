/*
 * Fetches a user's entries in two rounds of queued tasks and collects the finished ones.
 * download() queues the list task, each entry it delivers gets a details task of its own, and only
 * the completed entry joins the list. The download number captured by each connection is compared
 * on both arrivals, so results that have been overtaken are dropped.
 */
#include "partner/Diary.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchUserTasks.h"
#include "partner/DiaryEntry.h"

#include <QQmlEngine>

#include <algorithm>

namespace pistora {

Diary::Diary(DeepsearchHost* manager) : QObject(manager), m_manager(manager), m_entries(this) {
  m_entries.changed = [this] { emit entriesChanged(); };
}

Diary::~Diary() = default;

void Diary::download(int userId) {
  m_userId = userId;
  const int download = ++m_download;
  auto* task = new DeepsearchGetDiary(userId, m_manager);
  connect(task, &DeepsearchGetDiary::diaryEntryParsed, this,
          [this, download](DiaryEntry* entry) { receiveDiaryEntry(entry, download); });
  m_manager->queueTask(task);
}

void Diary::clear() {
  m_userId = -1;
  // Tasks still running carry the old number, so their entries fail current() and never reach the
  // emptied list.
  ++m_download;
  // Deletion waits for the event loop, so the entries outlive the signal below, on which readers
  // let go of them.
  for (DiaryEntry* entry : m_entries.items)
    entry->deleteLater();
  m_entries.items.clear();
  emit entriesChanged();
}

bool Diary::current(DiaryEntry* entry, int download) const {
  return download == m_download && entry->userId() == m_userId;
}

void Diary::receiveDiaryEntry(DiaryEntry* entry, int download) {
  if (!entry)
    return;
  if (!current(entry, download)) {
    entry->deleteLater();
    return;
  }
  auto* task = new DeepsearchGetDiaryDetails(entry, m_manager);
  connect(task, &DeepsearchGetDiaryDetails::finished, this,
          [this, download](DiaryEntry* entry) { receiveCompletedDiaryEntry(entry, download); });
  m_manager->queueTask(task);
}

void Diary::receiveCompletedDiaryEntry(DiaryEntry* entry, int download) {
  if (!entry)
    return;
  if (!current(entry, download)) {
    entry->deleteLater();
    return;
  }
  entry->setParent(this);
  QQmlEngine::setObjectOwnership(entry, QQmlEngine::CppOwnership);
  entry->resolveShapes(m_manager);
  m_entries.items.push_back(entry);
  // Being stable, the sort keeps entries of the same day in their order of arrival.
  std::stable_sort(m_entries.items.begin(), m_entries.items.end(),
                   [](const DiaryEntry* a, const DiaryEntry* b) { return a->day() < b->day(); });
  emit entriesChanged();
}

} // namespace pistora
