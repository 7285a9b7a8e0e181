#include "bridge/tracks/TrackFileImport.h"

#include "engine/foundation/util/Log.h"
#include "engine/tracks/GpxImportLimits.h"
#include "engine/tracks/TrackManagerAPI.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

namespace qmlbridge {

TrackFileImport::TrackFileImport(QObject* parent) : QObject(parent) {}

TrackFileImport::~TrackFileImport() { stop(); }

bool TrackFileImport::readFile(const QString& path, std::string& text, QString& message) {
  const QFileInfo info(path);
  const qint64 limit = static_cast<qint64>(gpx_import::kMaxGpxImportBytes);
  if (!info.isFile()) {
    message = tr("Keine Datei: %1").arg(path);
    return false;
  }
  // Checked before reading: a file of hundreds of megabytes would be read
  // whole only to be refused.
  if (info.size() > limit) {
    message = tr("%1 ist %2 MB groß; GPX-Dateien bis %3 MB werden importiert")
                  .arg(path)
                  .arg(static_cast<double>(info.size()) / (1 << 20), 0, 'f', 0)
                  .arg(limit >> 20);
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    message = tr("Nicht lesbar: %1").arg(path);
    return false;
  }
  const QByteArray bytes = file.readAll();
  // Text ends at a NUL, as the parser would stop there.
  const int end = bytes.indexOf('\0');
  text.assign(bytes.constData(), static_cast<std::size_t>(end >= 0 ? end : bytes.size()));
  return true;
}

bool TrackFileImport::start(TrackManagerAPI& service, const QString& path) {
  if (m_running)
    return false;
  join();
  m_stop = false;
  m_running = true;
  const unsigned generation = ++m_generation;
  m_progress = 0;
  emit progressChanged();
  // The worker reports through queued calls with this object as their
  // context: calls still queued when it goes are dropped, and stop() waits
  // for the worker, so `this` and the service outlive every use below.
  m_worker = std::thread([this, &service, path, generation] {
    std::string text;
    QString message;
    std::vector<int> ids;
    if (readFile(path, text, message)) {
      double shown = 0;
      ids = service.importGPXTrack(text, {}, [this, &shown, generation](double done) {
        if (done - shown >= 0.01) {
          shown = done;
          QMetaObject::invokeMethod(this, [this, done, generation] {
            if (generation != m_generation || !m_running)
              return;
            m_progress = done;
            emit progressChanged();
          }, Qt::QueuedConnection);
        }
        return !m_stop.load();
      });
      if (ids.empty())
        message = tr("Keine Tour in %1").arg(path);
    }
    QMetaObject::invokeMethod(this, [this, ids, message, generation] {
      if (generation != m_generation || !m_running)
        return;
      join();
      m_running = false;
      m_progress = 1;
      emit progressChanged();
      emit finished(ids, message);
    }, Qt::QueuedConnection);
  });
  return true;
}

void TrackFileImport::stop() {
  m_stop = true;
  join();
  if (m_running) {
    m_running = false;
    emit progressChanged();
  }
}

void TrackFileImport::join() {
  if (m_worker.joinable())
    m_worker.join();
}

} // namespace qmlbridge
