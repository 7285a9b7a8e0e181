/*
 * Imports one GPX file at a time on a worker thread and words the outcome for the user. start()
 * launches the worker, which runs readFile(), hands the text to the service and has describe()
 * build the message. Progress and result travel back as queued calls to the GUI thread, the last
 * of which joins the worker and emits finished(). Of the members, just m_stop is touched by both
 * threads; m_running, m_generation and m_progress belong to the GUI thread, so they need no lock.
 */
#include "bridge/tracks/TrackFileImport.h"

#include "engine/foundation/util/Log.h"
#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/gpx/GpxImportLimits.h"
#include "engine/tracks/gpx/TrackGpx.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStringList>

#include <exception>

namespace qmlbridge {

TrackFileImport::TrackFileImport(QObject* parent) : QObject(parent) {}

// Destroying a std::thread that is still joinable ends the program, so the worker is joined here
// first.
TrackFileImport::~TrackFileImport() { stop(); }

bool TrackFileImport::readFile(const QString& path, std::string& text, QString& message) {
  const QFileInfo info(path);
  // A file of exactly the limit still passes. `text` is written on success alone, `message` on
  // failure alone.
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
  // Text ends at a NUL character, as the parser would stop there: in UTF-16
  // and UTF-32 a NUL is a whole code unit of zeros, not every zero byte.
  text.assign(bytes.constData(), trackGpx::textLength(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return true;
}

QString TrackFileImport::describe(const QString& path, const GpxImportReport& report, bool imported,
                                  const std::function<QString(int)>& names) {
  QStringList lines;
  // At most one line of this chain appears, the first that applies. "Keine Tour" comes last
  // because the earlier cases already explain an import that made nothing. With three tracks more
  // than the limit, the last number shown is 3.
  if (report.incompleteXml)
    lines << tr("%1 ist keine vollständige XML-Datei (Fehler bei Byte %2)").arg(path).arg(report.xmlOffset);
  else if (report.tracksOverLimit > gpx_import::kMaxGpxImportTracks)
    lines << tr("%1 enthält %2 Touren; importiert wurden die ersten %3, %4 ausgelassen")
                 .arg(path)
                 .arg(report.tracksOverLimit)
                 .arg(gpx_import::kMaxGpxImportTracks)
                 .arg(report.tracksOverLimit - gpx_import::kMaxGpxImportTracks);
  else if (report.pointsOverLimit > 0)
    lines << tr("%1 enthält %2 Punkte; importiert werden Dateien mit bis zu %3 Punkten")
                 .arg(path).arg(report.pointsOverLimit).arg(gpx_import::kMaxGpxImportPoints);
  else if (!imported)
    lines << tr("Keine Tour in %1").arg(path);
  if (report.waypointsSkipped > 0)
    lines << tr("%n Wegpunkt(e) übersprungen: importiert werden nur Touren", "", int(report.waypointsSkipped));
  if (report.routesSkipped > 0)
    lines << tr("%n Route(n) übersprungen: importiert werden nur Touren", "", int(report.routesSkipped));
  for (const GpxImportReport::Refused& refused : report.refused) {
    // The file's own text is cut to 40 characters and filled in last, or together with the other
    // string, so a "%1" inside it is not taken for a placeholder.
    const QString text = QString::fromStdString(refused.text).left(40);
    if (refused.field == "time")
      lines << tr("Tour %1, Punkt %2: Zeit „%3“ ist kein Datum; gelesen als 1.1.1970, der Punkt bleibt an "
                     "seiner Stelle und zählt nicht zu Dauer und Geschwindigkeit")
                   .arg(refused.track).arg(refused.point).arg(text);
    else if (refused.field == "ele")
      lines << tr("Tour %1, Punkt %2: Höhe „%3“ ist keine Zahl; gelesen als 0 m")
                   .arg(refused.track).arg(refused.point).arg(text);
    else
      lines << tr("Tour %1, Punkt %2: %3 „%4“ ist keine Zahl; gelesen als 0°")
                   .arg(refused.track).arg(refused.point)
                   .arg(refused.field == "lat" ? tr("Breite") : tr("Länge"), text);
  }
  for (const GpxImportReport::ShortenedName& name : report.shortenedNames)
    lines << tr("Tour %1: Name von %2 Zeichen auf die ersten %3 gekürzt")
                 .arg(name.track)
                 .arg(name.characters)
                 .arg(gpx_import::kMaxGpxNameCharacters);
  // The count may exceed the names listed: 25 shortened with 20 listed gives "5 weitere".
  if (report.shortenedNameCount > report.shortenedNames.size())
    lines << tr("… und %n weitere Namen gekürzt", "", int(report.shortenedNameCount - report.shortenedNames.size()));
  if (report.refusedCount > report.refused.size())
    lines << tr("… und %n weitere Werte ausgelassen", "", int(report.refusedCount - report.refused.size()));
  for (int id : report.notStored)
    lines << tr("Nicht gespeichert: %1 – der Speicherplatz reicht nicht oder der Ordner ist nicht "
                "beschreibbar; die Tour bleibt nur bis zum Beenden")
                 .arg(names(id));
  return lines.join(QLatin1Char('\n'));
}

bool TrackFileImport::start(TrackManagerAPI& service, const QString& path) {
  if (m_running)
    return false;
  // Assigning to a std::thread that is still joinable would end the program.
  join();
  // Cleared before the worker starts, or a flag left by an earlier stop() would end the new import
  // at its first progress call.
  m_stop = false;
  m_running = true;
  // After stop() and a quick new start(), m_running is true again while reports of the old import
  // may still be queued. Their smaller number gives them away.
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
      GpxImportReport report;
      ids = service.importGPXTrack(text, {}, [this, &shown, generation](double done) {
        // Posts a report once the share has grown by a hundredth, which keeps the event queue
        // short: after 0.30, a value of 0.305 is passed over and 0.32 is sent.
        if (done - shown >= 0.01) {
          shown = done;
          QMetaObject::invokeMethod(this, [this, done, generation] {
            if (generation != m_generation || !m_running)
              return;
            m_progress = done;
            emit progressChanged();
          }, Qt::QueuedConnection);
        }
        // Answered at every call, whether or not a report was posted; false asks the service to
        // end the import.
        return !m_stop.load();
      }, &report, TrackManagerAPI::OriginGPXImport);
      message = describe(path, report, !ids.empty(), [&service](int id) {
        // This runs on the worker, where an escaping exception would end the program. A name that
        // can't be had is left empty and the message is still built.
        try {
          return QString::fromStdString(service.getName(id));
        } catch (const std::exception&) {
          return QString();
        }
      });
    }
    // Also posted when readFile() failed: `ids` is then empty and `message` holds the reason.
    QMetaObject::invokeMethod(this, [this, ids, message, generation] {
      if (generation != m_generation || !m_running)
        return;
      // Posting this call was the worker's last step, so the wait is short. m_running is cleared
      // before finished() is emitted, so a slot connected to it can call start() again.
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
  // Clearing m_running makes the queued calls of this import return early, so a stopped import
  // does not emit finished().
  if (m_running) {
    m_running = false;
    emit progressChanged();
  }
}

void TrackFileImport::join() {
  // False when no worker was started or it was joined before; join() would throw then.
  if (m_worker.joinable())
    m_worker.join();
}

} // namespace qmlbridge
