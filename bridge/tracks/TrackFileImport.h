#pragma once
// A GPX file imported off the GUI thread: the worker reads the file (after
// checking its size against the import limit, before a byte is read) and
// hands its text to the track manager service, telling the share done on
// the way. A 999,000-point walk takes seconds to import; the interface
// stays live and shows how far it got.
//
// Threads: start(), stop() and the signals on the GUI thread; the work on
// one worker thread of this object. stop() asks the service to end the
// import and waits for the worker, so the service must outlive it: the track
// manager stops the job before its dataset goes.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class TrackManagerAPI;

struct GpxImportReport;

namespace qmlbridge {

class TrackFileImport : public QObject {
  Q_OBJECT
public:
  explicit TrackFileImport(QObject* parent = nullptr);
  ~TrackFileImport() override;

  // The text of a local GPX file; false with a message when it can't be
  // read or is larger than the import takes (then nothing is read).
  static bool readFile(const QString& path, std::string& text, QString& message);
  // What a person is told of the import of `path`, besides the count of
  // tracks: a file that is no complete XML, waypoints and routes skipped,
  // values left out, tracks that could not be stored (`names` of their ids).
  static QString describe(const QString& path, const GpxImportReport& report, bool imported,
                          const std::function<QString(int)>& names);

  bool running() const { return m_running; }
  double progress() const { return m_progress; }
  // False, doing nothing, while an import runs.
  bool start(TrackManagerAPI& service, const QString& path);
  // Ends a running import early and waits for its worker.
  void stop();

signals:
  void progressChanged();
  // The ids the service made, and what to tell the user when there are none.
  void finished(const std::vector<int>& ids, const QString& message);

private:
  void join();

  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  bool m_running = false;
  // Which start a queued report belongs to: one of a stopped import is dropped.
  unsigned m_generation = 0;
  double m_progress = 0;
};

} // namespace qmlbridge
