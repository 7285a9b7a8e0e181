#include "partner/Diary.h"

#include "partner/DeepsearchManager.h"
#include "partner/DeepsearchUserTasks.h"
#include "partner/DiaryEntry.h"

#include <QQmlEngine>

#include <algorithm>

namespace pistora {

Diary::Diary(DeepsearchManager* manager) : QObject(manager), m_manager(manager), m_entries(this) {
  m_entries.changed = [this] { emit entriesChanged(); };
}

Diary::~Diary() = default;

void Diary::download(int userId) {
  m_userId = userId;
  auto* task = new DeepsearchGetDiary(userId, m_manager);
  connect(task, &DeepsearchGetDiary::diaryEntryParsed, this, &Diary::receiveDiaryEntry);
  m_manager->queueTask(task);
}

void Diary::clear() {
  m_userId = -1;
  for (DiaryEntry* entry : m_entries.items)
    entry->deleteLater();
  m_entries.items.clear();
  emit entriesChanged();
}

void Diary::receiveDiaryEntry(DiaryEntry* entry) {
  if (!entry)
    return;
  if (entry->userId() != m_userId) {
    entry->deleteLater();
    return;
  }
  auto* task = new DeepsearchGetDiaryDetails(entry, m_manager);
  connect(task, &DeepsearchGetDiaryDetails::finished, this, &Diary::receiveCompletedDiaryEntry);
  m_manager->queueTask(task);
}

void Diary::receiveCompletedDiaryEntry(DiaryEntry* entry) {
  if (!entry)
    return;
  if (entry->userId() != m_userId) {
    entry->deleteLater();
    return;
  }
  entry->setParent(this);
  QQmlEngine::setObjectOwnership(entry, QQmlEngine::CppOwnership);
  entry->resolveShapes(m_manager);
  m_entries.items.push_back(entry);
  std::stable_sort(m_entries.items.begin(), m_entries.items.end(),
                   [](const DiaryEntry* a, const DiaryEntry* b) { return a->day() < b->day(); });
  emit entriesChanged();
}

} // namespace pistora
