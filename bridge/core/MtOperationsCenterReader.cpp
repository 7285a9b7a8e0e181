/*
 * Polls a KML file and turns each new version of it into a position, a report time and a log line.
 * The timer calls update(), which reads the modification time; updateState() goes on only when
 * that time differs, and reload() then reads and parses the file. A failure clears position and
 * time stamp together, and inputChanged follows in either case. The log opens with the first line
 * written, which the constructor does.
 */
#include "bridge/core/MtOperationsCenterReader.h"

#include "app/common/GlobalConfig.h"
#include "bridge/core/GeoCoordinate.h"
#include "engine/foundation/util/Log.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <boost/filesystem/operations.hpp>

#include <pugixml.hpp>

#include <fstream>
#include <sstream>

namespace fs = boost::filesystem;

namespace qmlbridge {

namespace {

const char* const kWrongFormat = "input file not present or in wrong format";
const QString kReportMarker = QStringLiteral("Last report:");

// Qt's ISO text of a time; an invalid time prints as an empty text.
std::string isoText(const QDateTime& time) { return time.toString(Qt::ISODate).toStdString(); }

} // namespace

bool parseOperationsCenterKml(const std::string& bytes, OperationsCenterReport& report) {
  // Cleared first, so a caller reusing a report never sees values of an earlier file after a
  // failure.
  report = OperationsCenterReport();
  pugi::xml_document document;
  if (!document.load_buffer(bytes.data(), bytes.size()))
    return false;
  // Looking up a child of a missing pugixml node gives another empty node, so the one test of the
  // coordinates covers every missing level above them.
  const pugi::xml_node placemark = document.child("kml").child("Document").child("Placemark");
  const pugi::xml_node coordinates = placemark.child("Point").child("coordinates");
  if (!coordinates)
    return false;
  // KML puts the longitude first: "11.5,48.1,520" gives longitude 11.5, latitude 48.1 and height
  // 520. With "11.5,48.1" there are two parts and the file is refused.
  const QStringList parts = QString::fromUtf8(coordinates.child_value()).split(QLatin1Char(','));
  if (parts.size() != 3)
    return false;
  double values[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    values[i] = parts[i].trimmed().toDouble(&ok);
    if (!ok)
      return false;
  }
  report.hasPosition = true;
  report.longitude = values[0];
  report.latitude = values[1];
  report.height = values[2];

  QString description;
  // The description may consist of several text and CDATA nodes, so their values are joined, a
  // line break after each.
  for (const pugi::xml_node& child : placemark.child("description").children())
    description += QString::fromUtf8(child.value()) + QLatin1Char('\n');
  const int marker = description.indexOf(kReportMarker);
  if (marker >= 0) {
    report.hasReportText = true;
    // Qt's reader accepts trailing words after the time; the rest must be
    // the date and time alone.
    static const QRegularExpression isoDateTime(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}([.,]\\d+)?)?(Z|[+-]\\d{2}(:?\\d{2})?)?$"));
    // Everything up to the end of the description counts: "2024-05-01T12:30:00Z" matches, but with
    // any words after it the report time stays invalid. The position is accepted regardless.
    const QString rest = description.mid(marker + kReportMarker.size()).trimmed();
    if (isoDateTime.match(rest).hasMatch())
      report.reportTime = QDateTime::fromString(rest, Qt::ISODate);
  }
  return true;
}

MtOperationsCenterReader::MtOperationsCenterReader(QObject* parent)
    : QObject(parent), m_position(new GeoCoordinate(this)) {
  // The timer runs from the start. Until a path is set, each poll yields an invalid time equal to
  // the initial one and changes nothing.
  m_timer.setInterval(2500);
  connect(&m_timer, &QTimer::timeout, this, &MtOperationsCenterReader::update);
  m_timer.start();
  m_position->reset();
  logComment(QStringLiteral("logging started"));
  logComment(QStringLiteral("lines starting with # are comments"));
  logComment(QStringLiteral("other lines have the format '<lat> <lon> <height> <received time> <time in .kml>'"));
}

MtOperationsCenterReader::~MtOperationsCenterReader() = default;

std::ostream& MtOperationsCenterReader::log() {
  // Opened once per object. A stream that failed to open is kept as well, so the error is printed
  // once and opening is not tried again.
  if (!m_log) {
    const fs::path folder = fs::path(GlobalConfig::instance()->applicationDataPath) / "mt-ops-logs";
    boost::system::error_code error;
    // The overload with an error code does not throw when the folder cannot be made; opening the
    // file then shows the failure.
    fs::create_directories(folder, error);
    const fs::path file =
        folder / (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")).toStdString() + ".log");
    // A folder that cannot be made leaves the stream failed: lines are
    // dropped and the reader goes on without a log.
    m_log = std::make_unique<fs::ofstream>(file, std::ios::out | std::ios::trunc);
    if (*m_log)
      m_logPath = file.string();
    else
      PRINT_ERR("operations-centre log " << file.string() << " cannot be written\n");
  }
  return *m_log;
}

void MtOperationsCenterReader::logComment(const QString& comment) {
  log() << "# " << isoText(QDateTime::currentDateTime()) << " " << comment.toUtf8().constData() << "\n";
}

void MtOperationsCenterReader::setInputPath(const QString& path) {
  if (path == m_inputPath)
    return;
  m_inputPath = path;
  emit inputPathChanged();
  logComment(QStringLiteral("input file is now '") + path + QStringLiteral("'"));
  // Reads the new file at once instead of waiting for the next tick.
  update();
}

void MtOperationsCenterReader::setUpdateInterval(int milliseconds) {
  if (milliseconds == m_timer.interval())
    return;
  m_timer.setInterval(milliseconds);
  emit updateIntervalChanged();
}

void MtOperationsCenterReader::update() {
  const QFileInfo info(m_inputPath);
  // An empty path, a missing file and a folder all become an invalid time, which exists() reports
  // as false.
  updateState(!m_inputPath.isEmpty() && info.isFile() ? info.lastModified() : QDateTime());
}

void MtOperationsCenterReader::updateState(const QDateTime& modified) {
  // Two invalid times compare equal, so a file that stays missing is logged once and not at every
  // poll. A malformed file is likewise not read again until its modification time changes.
  if (modified == m_modified)
    return;
  // Set before reload(), which tests this time and writes it to the log.
  m_modified = modified;
  if (!reload()) {
    m_timeStamp = QDateTime();
    m_position->reset();
    logComment(QString::fromLatin1(kWrongFormat));
  }
  emit inputChanged();
}

bool MtOperationsCenterReader::reload() {
  if (!m_modified.isValid())
    return false;
  std::ifstream in(QFile::encodeName(m_inputPath).constData(), std::ios::binary);
  if (!in)
    return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  in.close();
  OperationsCenterReport report;
  if (!parseOperationsCenterKml(bytes.str(), report))
    return false;
  m_position->setLatLonHeight(report.latitude, report.longitude, report.height);
  // A report text with an unreadable date makes the stamp invalid; a file without that text leaves
  // the stamp as it was.
  if (report.hasReportText)
    m_timeStamp = report.reportTime;
  // std::endl flushes, so each position reaches the file at once, along with comments still in the
  // buffer.
  log() << report.latitude << " " << report.longitude << " " << report.height << " " << isoText(m_modified) << " "
        << isoText(m_timeStamp) << std::endl;
  return true;
}

} // namespace qmlbridge
