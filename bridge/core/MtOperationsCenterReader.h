#pragma once
// Follows the position an operations-centre system publishes as a small KML
// file: polls the file's modification time, re-reads the file when it
// changes, and keeps a log of every position received under
// "mt-ops-logs/<creation time>.log" of the per-user data folder. A missing
// or malformed file (bad XML, missing elements, coordinates other than three
// numbers) gives an invalid position and invalid time, never an error.
//
// Threads: the GUI thread only; the file is read in the timer's slot.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <boost/filesystem/fstream.hpp>

#include <memory>
#include <string>

namespace qmlbridge {

class GeoCoordinate;

// What one KML file says; `position` and `reportTime` are set only when read.
struct OperationsCenterReport {
  bool hasPosition = false;
  double latitude = 0;
  double longitude = 0;
  double height = 0;
  bool hasReportText = false; // the description holds "Last report:"
  QDateTime reportTime;       // invalid when the text after it is not a date
};

// Parses the KML bytes; false on a parse error, missing coordinates or
// coordinates other than "lon,lat,height".
bool parseOperationsCenterKml(const std::string& bytes, OperationsCenterReport& report);

class MtOperationsCenterReader : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString inputPath READ inputPath WRITE setInputPath NOTIFY inputPathChanged)
  Q_PROPERTY(int updateInterval READ updateInterval WRITE setUpdateInterval NOTIFY updateIntervalChanged)
  Q_PROPERTY(bool exists READ exists NOTIFY inputChanged)
  Q_PROPERTY(QDateTime modified READ modified NOTIFY inputChanged)
  Q_PROPERTY(QDateTime timeStamp READ timeStamp NOTIFY inputChanged)
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position CONSTANT)
public:
  explicit MtOperationsCenterReader(QObject* parent = nullptr);
  ~MtOperationsCenterReader() override;

  QString inputPath() const { return m_inputPath; }
  void setInputPath(const QString& path);
  int updateInterval() const { return m_timer.interval(); }
  void setUpdateInterval(int milliseconds);
  bool exists() const { return m_modified.isValid(); }
  QDateTime modified() const { return m_modified; }
  QDateTime timeStamp() const { return m_timeStamp; }
  GeoCoordinate* position() const { return m_position; }

  // The log file of this object; empty until it was opened.
  std::string logPath() const { return m_logPath; }

public slots:
  void logComment(const QString& comment);

signals:
  void inputPathChanged();
  void updateIntervalChanged();
  void inputChanged();

private slots:
  void update();

private:
  void updateState(const QDateTime& modified);
  bool reload();
  std::ostream& log();

  QTimer m_timer;
  QString m_inputPath;
  QDateTime m_modified;
  QDateTime m_timeStamp;
  GeoCoordinate* m_position;
  std::unique_ptr<boost::filesystem::ofstream> m_log;
  std::string m_logPath;
};

} // namespace qmlbridge
