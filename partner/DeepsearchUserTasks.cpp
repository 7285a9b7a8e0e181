/*
 * Fetches a user's diary list, the details of one diary day and the favourites. Each reply is
 * first read into plain values in the network thread; a closure queued to the manager then makes
 * or fills the objects in the GUI thread and emits them. These closures use the task itself, so it
 * must live until they have run. Objects that no slot is connected to receive are deleted here.
 */
#include "partner/DeepsearchUserTasks.h"

#include "partner/DeepsearchHost.h"
#include "partner/DeepsearchPaths.h"
#include "partner/DeepsearchXml.h"
#include "partner/DiaryEntry.h"
#include "partner/Favorite.h"

#include <QDomDocument>
#include <QMetaMethod>

#include <utility>

namespace pistora {

namespace {

// Carries one favourite between the threads as plain values. The area is kept beside the data
// because it comes from the enclosing folder element and the Favorite constructor takes it
// separately.
struct ReadFavorite {
  BasicDeepsearchId area;
  FavoriteData data;
};

} // namespace

DeepsearchGetDiary::DeepsearchGetDiary(int userId, DeepsearchHost* manager)
    : XmlProcessingTask(manager), m_userId(userId) {
  setDownload(paths::diaries(manager->account().serviceUrl, userId));
}

bool DeepsearchGetDiary::doPostProcessing(QDomDocument& document) {
  const QDomElement root = xml::documentElement(document, QStringLiteral("snow:diaryInfos"));
  if (root.isNull())
    return false;
  QVector<DiaryInfo> infos;
  for (const QDomElement& element : xml::elementsBelow(root, QStringLiteral("snow:diary-info")))
    infos.push_back(DiaryInfo::readXml(element));
  // The task outlives this call: the manager deletes it only after its
  // outcome, which is queued behind this call.
  QMetaObject::invokeMethod(
      manager(),
      [this, infos, userId = m_userId] {
        for (const DiaryInfo& info : infos) {
          auto* entry = new DiaryEntry(userId);
          entry->load(info);
          // Tested for each entry, as a slot may disconnect during the loop. The entry has no
          // parent, so without a receiver it has to be deleted here.
          if (isSignalConnected(QMetaMethod::fromSignal(&DeepsearchGetDiary::diaryEntryParsed)))
            emit diaryEntryParsed(entry);
          else
            delete entry;
        }
      },
      Qt::QueuedConnection);
  return true;
}

DeepsearchGetDiaryDetails::DeepsearchGetDiaryDetails(DiaryEntry* entry, DeepsearchHost* manager)
    : XmlProcessingTask(manager), m_entry(entry) {
  setDownload(paths::diaryDetails(manager->account().serviceUrl, entry->userId(), entry->customer(),
                                  entry->idValue(), entry->deviceId(), entry->day()));
}

// Covers the ways a task can end without a handover, such as a network error or a reply that could
// not be read. deleteLater() may be called from another thread: the deletion happens in the
// entry's own.
DeepsearchGetDiaryDetails::~DeepsearchGetDiaryDetails() {
  // Runs in the network thread; the entry belongs to the GUI thread.
  if (!m_handedOver && m_entry)
    m_entry->deleteLater();
}

bool DeepsearchGetDiaryDetails::doPostProcessing(QDomDocument& document) {
  const DiaryDetails details = DiaryDetails::readXml(xml::documentElement(document, QStringLiteral("snow:diary")));
  // As above: the task is deleted only after its outcome, queued behind this.
  QMetaObject::invokeMethod(
      manager(),
      [this, details] {
        // The entry may have been deleted while the call was queued, and after a handover it is no
        // longer the task's to change.
        if (!m_entry || m_handedOver)
          return;
        m_entry->loadDetails(details);
        // Set before the signal, since the receiver may delete the entry at once; from here on the
        // destructor leaves it alone. The branch without a receiver deletes the entry itself.
        m_handedOver = true;
        if (isSignalConnected(QMetaMethod::fromSignal(&DeepsearchGetDiaryDetails::finished)))
          emit finished(m_entry);
        else
          m_entry->deleteLater();
      },
      Qt::QueuedConnection);
  return true;
}

DeepsearchGetFavorites::DeepsearchGetFavorites(int userId, DeepsearchHost* manager)
    : XmlProcessingTask(manager), m_userId(userId) {
  setDownload(paths::favorites(manager->account().serviceUrl, userId));
}

bool DeepsearchGetFavorites::doPostProcessing(QDomDocument& document) {
  const QDomElement root = xml::documentElement(document, QStringLiteral("snow:user-favorites"));
  if (root.isNull())
    return false;
  QVector<ReadFavorite> favorites;
  for (const QDomElement& folder : xml::elementsBelow(root, QStringLiteral("snow:favorites"))) {
    // Region and area are attributes of the folder, shared by the favourites in it; the object
    // part stays empty.
    const BasicDeepsearchId area(folder.attribute(QStringLiteral("region")),
                                 folder.attribute(QStringLiteral("area")), QString());
    // An element from which no favourite can be read is skipped, and the rest of the folder is
    // still taken.
    for (const QDomElement& element : xml::elementsBelow(folder, QStringLiteral("snow:favorite")))
      if (std::optional<FavoriteData> data = Favorite::readXml(element, area))
        favorites.push_back({area, std::move(*data)});
  }
  // As above: the task is deleted only after its outcome, queued behind this.
  QMetaObject::invokeMethod(
      manager(),
      [this, favorites, userId = m_userId] {
        // Tested once for the whole list, unlike the diary entries, so a receiver should stay
        // connected until favoritesFinished.
        const bool taken = isSignalConnected(QMetaMethod::fromSignal(&DeepsearchGetFavorites::favoriteParsed));
        for (const ReadFavorite& read : favorites) {
          auto* favorite = new Favorite(userId, read.area, read.data);
          if (taken)
            emit favoriteParsed(favorite);
          else
            delete favorite;
        }
        // Emitted for an empty list too, so a receiver can rely on it as the end of the document.
        emit favoritesFinished();
      },
      Qt::QueuedConnection);
  return true;
}

} // namespace pistora
