#pragma once
// The requests for a partner user's own documents: the diary list, one
// day's diary details and the favourites. Each reads its reply on the
// network thread into plain values; the diary entries and favourites are
// made from them in the GUI thread and handed over by the task's signals,
// emitted there before the task's outcome.

#include "partner/DeepsearchTask.h"

#include <QPointer>

namespace pistora {

class DiaryEntry;
class Favorite;

class DeepsearchGetDiary : public XmlProcessingTask {
  Q_OBJECT
public:
  DeepsearchGetDiary(int userId, DeepsearchHost* manager);

signals:
  // GUI thread: a new entry without parent, for the receiver to keep or delete.
  void diaryEntryParsed(pistora::DiaryEntry* entry);

protected:
  // False for a reply that is not a diary list.
  bool doPostProcessing(QDomDocument& document) override;
  using XmlProcessingTask::doPostProcessing;

private:
  int m_userId;
};

class DeepsearchGetDiaryDetails : public XmlProcessingTask {
  Q_OBJECT
public:
  // GUI thread. The task holds the entry until it hands it over with
  // finished(), and deletes it if it never does.
  DeepsearchGetDiaryDetails(DiaryEntry* entry, DeepsearchHost* manager);
  ~DeepsearchGetDiaryDetails() override;

signals:
  // GUI thread: the entry with its details, for the receiver to keep or delete.
  void finished(pistora::DiaryEntry* entry);

protected:
  bool doPostProcessing(QDomDocument& document) override;
  using XmlProcessingTask::doPostProcessing;

private:
  QPointer<DiaryEntry> m_entry;
  bool m_handedOver = false;
};

class DeepsearchGetFavorites : public XmlProcessingTask {
  Q_OBJECT
public:
  DeepsearchGetFavorites(int userId, DeepsearchHost* manager);

signals:
  // GUI thread, in document order: a new favourite without parent, for the
  // receiver to keep or delete; then the end of the document.
  void favoriteParsed(pistora::Favorite* favorite);
  void favoritesFinished();

protected:
  // False for a reply that is not a favourites document.
  bool doPostProcessing(QDomDocument& document) override;
  using XmlProcessingTask::doPostProcessing;

private:
  int m_userId;
};

} // namespace pistora
