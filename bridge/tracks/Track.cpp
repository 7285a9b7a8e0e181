#include "bridge/tracks/Track.h"

#include "bridge/tracks/TrackKeyObjects.h"
#include "bridge/tracks/TrackLineReader.h"

#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/drawing/TrackLineStyles.h"
#include "engine/tracks/gpx/GpxExport.h"

#include <QLocale>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace qmlbridge {

namespace {

// The service's creation time is UTC, but the pages show its clock reading
// as it stands, so it becomes a local date-time of the same fields.
QDateTime clockReading(const boost::posix_time::ptime& time) {
  if (time.is_special())
    return QDateTime();
  const auto date = time.date();
  const auto day = time.time_of_day();
  const int millis = static_cast<int>(day.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second());
  return QDateTime(QDate(date.year(), date.month(), date.day()),
                   QTime(static_cast<int>(day.hours()), static_cast<int>(day.minutes()),
                         static_cast<int>(day.seconds()), millis),
                   Qt::LocalTime);
}

const Vector4<float> UserTrackingColour(0.913f, 0.482f, 0.0f, 1.0f);
const Vector4<float> OtherColour(0.769f, 0.0f, 0.914f, 1.0f);
const Vector4<float> HighlightColour(1.0f, 1.0f, 0.0f, 1.0f);
// Clears a track's own colour.
const Vector4<float> NoColour(-1.0f, -1.0f, -1.0f, -1.0f);

} // namespace

Track::Track(TrackManagerAPI& service, int trackId, DynamicRegionsAPI& regionsService,
             const TrackKeyResolver* keys, QObject* parent)
    : KorvaneEntity(KorvaneEntity::Track, parent), m_service(&service), m_trackId(trackId),
      m_name(service.getName(trackId)), m_type(keys->resolveTrackType(service.getType(trackId))),
      m_origin(keys->resolveTrackOrigin(service.getOrigin(trackId))),
      m_creationTime(clockReading(service.getCreationTime(trackId))), m_comment(service.getComment(trackId)),
      m_enabled(service.isTrackRenderingEnabled(trackId)),
      m_containingRegions(service.getContainingRegions(trackId, regionsService)), m_relevantRegions(this) {
  m_relevantRegions.changed = [this] { emit relevantRegionsChanged(); };
}

void Track::setName(const QString& name) {
  const std::string text = name.toStdString();
  if (text == m_name)
    return;
  if (m_service->setName(m_trackId, text))
    m_service->store(m_trackId);
  m_name = text;
  emit nameChanged();
}

void Track::setTrackType(TrackType* type) {
  if (!type || type == m_type)
    return;
  if (m_service->setType(m_trackId, type->typeString()))
    m_service->store(m_trackId);
  m_type = type;
  emit typeChanged();
  emit typeChanged(this);
  updateStatisticsTexts();
}

void Track::setComment(const QString& comment) {
  const std::string text = comment.toStdString();
  if (text == m_comment)
    return;
  m_comment = text;
  emit commentChanged();
  if (m_service->setComment(m_trackId, text))
    m_service->store(m_trackId);
}

QString Track::author() const { return QString::fromStdString(m_service->getAuthor(m_trackId)); }

void Track::setEnabled(bool enabled) {
  if (enabled == m_enabled)
    return;
  m_enabled = enabled;
  emit enabledChanged();
  if (enabled)
    switchRenderingOn();
  else
    switchRenderingOff();
}

void Track::switchRenderingOn() {
  Vector4<float> colour = m_service->getOrigin(m_trackId) == TrackManagerAPI::OriginUserTracking
                              ? UserTrackingColour
                              : OtherColour;
  if (m_recording) {
    // Unhighlighted, the engine draws the track its recorder names in the
    // whole recording style, sizes and all; a colour of the track's own
    // would take its place.
    const auto recording = m_service->lineStyles().groupColours(TrackLineStyles::RecordingGroup);
    colour = m_highlight ? recording.second : NoColour;
  } else if (m_highlight) {
    colour = HighlightColour;
  }
  m_service->setTrackColor(m_trackId, colour);
  m_service->enableTrackRendering(m_trackId);
  refreshRenderableIds();
}

void Track::switchRenderingOff() {
  m_service->disableTrackRendering(m_trackId);
  // Nothing of a hidden track may be picked or scaled.
  m_renderableIds.clear();
}

void Track::setRecording(bool recording) {
  if (recording == m_recording)
    return;
  m_recording = recording;
  if (m_enabled && m_service->trackExists(m_trackId)) {
    switchRenderingOff();
    switchRenderingOn();
  }
}

float Track::samplingDistance() const { return m_service->getSamplingDistance(m_trackId); }

void Track::setSamplingDistance(float distance) {
  const float current = m_service->getSamplingDistance(m_trackId);
  if (!std::isnan(distance) && !std::isnan(current) && distance == current)
    return;
  m_service->setSamplingDistance(m_trackId, distance);
  emit samplingDistanceChanged();
}

void Track::setHighlight(bool highlight) {
  if (highlight == m_highlight)
    return;
  m_highlight = highlight;
  emit highlightChanged();
  if (m_enabled) {
    switchRenderingOff();
    switchRenderingOn();
  }
}

void Track::refreshRenderableIds() {
  const std::vector<unsigned long long> ids = m_service->getTrackRenderableIds(m_trackId);
  const bool changed = !std::equal(ids.begin(), ids.end(), m_renderableIds.begin(), m_renderableIds.end());
  m_renderableIds.assign(ids.begin(), ids.end());
  if (changed && !m_renderableIds.empty())
    emit renderableIdsChanged();
}

void Track::updateStatistics(bool recompute) {
  if (recompute)
    m_service->updateTrackStatistics(m_trackId);
  m_figures.reset();
  m_statistics.reset();
  emit statisticsStringsChanged();
}

void Track::updateStatisticsTexts() {
  m_statistics.reset();
  emit statisticsStringsChanged();
}

const Track::Figures& Track::figures() const {
  if (m_figures)
    return *m_figures;
  Figures made;
  // Read late, the track may be gone from the service already (removed
  // while its page still shows it): then it has no figures.
  if (!m_service->trackExists(m_trackId)) {
    m_figures = made;
    return *m_figures;
  }
  const TrackStatistics& statistics = m_service->getTrackStatistics(m_trackId);
  // A track without points has no figures: its heights would read as the
  // empty extremes (infinities) and its length as 0.
  made.empty = m_service->calculateSampleCount(m_trackId) == 0;
  made.timed = !made.empty && statistics.hasTime();
  // A track without heights off the terrain model has no elevation
  // figures: neither 0 m nor a step down to it.
  made.noHeights = !made.empty && !m_service->hasHeights(m_trackId);
  made.duration = statistics.getDuration(false);
  made.length = statistics.getLength(false);
  made.down = statistics.getElevationDown(false);
  made.up = statistics.getElevationUp(false);
  made.highest = statistics.getElevationMax(false);
  made.lowest = statistics.getElevationMin(false);
  made.maxSpeed = statistics.getMaxSpeed(false);
  made.averageSpeed = statistics.getAverageSpeed(false);
  // Only which heights the profile draws is asked here; its range is not shown.
  float lowest = 0.0f, highest = 0.0f;
  if (!made.empty)
    m_service->getProfileHeightRange(m_trackId, lowest, highest, made.profileFromTerrain);
  m_figures = made;
  return *m_figures;
}

QStringList Track::statisticsStrings() const {
  if (m_statistics)
    return *m_statistics;
  const Figures& made = figures();
  const auto distance = [&made](float metres, bool elevation) {
    return made.empty ? QStringLiteral("\u2013") : getDistanceString(metres, elevation);
  };
  const auto elevation = [&made, &distance](float metres) {
    return made.noHeights ? QStringLiteral("\u2013") : distance(metres, true);
  };
  QStringList texts;
  texts << tr("activity") << (m_type ? m_type->name() : QString());
  if (made.timed)
    texts << tr("Dauer:") << getDurationString(made.duration);
  texts << tr("Distanz:") << distance(made.length, false);
  texts << tr("elevation (descent):") << elevation(made.down);
  texts << tr("elevation (ascent):") << elevation(made.up);
  texts << tr("maximal elevation") << elevation(made.highest);
  texts << tr("minimal elevation") << elevation(made.lowest);
  if (made.timed) {
    texts << tr("Geschwindigkeit (max):") << getSpeedString(made.maxSpeed);
    texts << tr("Geschwindigkeit (/):") << getSpeedString(made.averageSpeed);
  }
  texts << tr("created on") << QLocale().toString(m_creationTime.date(), QLocale::ShortFormat);
  m_statistics = texts;
  return texts;
}

QString Track::getDurationString(float seconds) {
  // Truncated, and clamped so that a broken value cannot overflow.
  const double clamped = std::isfinite(seconds) ? std::max(0.0, std::min<double>(seconds, 1e15)) : 0.0;
  const long long s = static_cast<long long>(clamped);
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool Track::terrainHeights() const { return m_service->trackExists(m_trackId) && m_service->usesTerrainHeights(m_trackId); }

int Track::sampleCount() const {
  return m_service->trackExists(m_trackId) ? static_cast<int>(m_service->calculateSampleCount(m_trackId)) : 0;
}

QString Track::getDistanceString(float metres, bool elevation) {
  // A figure that is no number (the extremes of no heights) reads as none.
  if (!std::isfinite(metres))
    return QStringLiteral("\u2013");
  if (metres > 1000.0f && !elevation)
    return QStringLiteral("%L1 %2").arg(static_cast<double>(metres) / 1000.0, 0, 'f', 2).arg(QStringLiteral("km"));
  // Rounded first, and a negative zero made positive: -0.3 m reads 0 m, not -0 m.
  return QStringLiteral("%L1 %2").arg(std::round(static_cast<double>(metres)) + 0.0, 0, 'f', 0).arg(QStringLiteral("m"));
}

QString Track::getSpeedString(float metresPerSecond) {
  return QStringLiteral("%L1 km/h").arg(static_cast<double>(metresPerSecond) * 3600.0 / 1000.0, 0, 'f', 2);
}

// What a person takes away: the standard form other programs read.
QString Track::exportToGpx() const { return QString::fromStdString(m_service->exportGPXFile(m_trackId)); }

template <typename Visit>
void Track::forEachSample(Visit visit) const {
  // Read in portions: each call takes the service's lock and copies, and a
  // sample by its index costs a search over the track's segments.
  constexpr std::size_t Portion = 65536;
  std::vector<TrackSample> samples;
  for (std::size_t first = 0;; first += Portion) {
    m_service->getSamples(m_trackId, first, Portion, samples);
    for (const TrackSample& sample : samples)
      visit(sample);
    if (samples.size() < Portion)
      return;
  }
}

void Track::exportTo(GpxTrackExport track) const {
  GpxTrackSegmentExport segment = track.createSegment();
  forEachSample([&segment](const TrackSample& sample) {
    segment.addPoint(sample.latitude, sample.longitude, sample.height, sample.time);
  });
}

void Track::appendLineEntries(std::vector<std::array<float, 3>>& entries) const {
  entries.reserve(entries.size() + m_service->calculateSampleCount(m_trackId));
  forEachSample([&entries](const TrackSample& sample) {
    entries.push_back({sample.latitude, sample.longitude, sample.height});
  });
}

void Track::updateGeometry(const QVariant& points) {
  const std::vector<std::array<float, 3>> entries = readLineEntries(points);
  if (entries.empty())
    return;
  m_service->clearTrackSamples(m_trackId);
  for (const std::array<float, 3>& entry : entries)
    m_service->addSample(m_trackId, entry[0], entry[1], entry[2], 0.0f, boost::posix_time::not_a_date_time, false,
                         false, true, false);
  markModified();
}

void Track::markModified() {
  const boost::posix_time::ptime now = boost::posix_time::second_clock::universal_time();
  m_service->setModificationTime(m_trackId, now);
}

} // namespace qmlbridge
