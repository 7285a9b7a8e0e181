/*
 * Turns the line's geodetic entries into Cartesian points, has the geo processing service resample
 * them, and converts the samples back, by default with terrain heights. The setters store a value
 * that differs, announce it and call triggerUpdate(); process() receives the entries and hands its
 * result on through setOutput().
 */
#include "bridge/geo/SamplingGeoCoordinateSource.h"

#include "bridge/geo/TerrainHeights.h"
#include "bridge/geo/ViewerAccess.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/interfaces/GeoProcessingAPI.h"

namespace qmlbridge {

SamplingGeoCoordinateSource::SamplingGeoCoordinateSource(QObject* parent) : GeoCoordinateSource(parent) {}

void SamplingGeoCoordinateSource::setSampleStep(float step) {
  if (!(step != m_sampleStep))
    return;
  m_sampleStep = step;
  emit sampleStepChanged();
  triggerUpdate();
}

void SamplingGeoCoordinateSource::setSampleMaxCount(int count) {
  if (count == m_sampleMaxCount)
    return;
  m_sampleMaxCount = count;
  emit sampleMaxCountChanged();
  triggerUpdate();
}

void SamplingGeoCoordinateSource::setApplyHeightField(bool apply) {
  if (apply == m_applyHeightField)
    return;
  m_applyHeightField = apply;
  emit applyHeightFieldChanged();
  triggerUpdate();
}

void SamplingGeoCoordinateSource::setSamplingViewer(QObject* viewer) {
  if (viewer == m_samplingViewer.data())
    return;
  m_samplingViewer = viewer;
  emit viewerChanged();
  triggerUpdate();
}

void SamplingGeoCoordinateSource::process(std::vector<Entry> entries) {
  // The viewer is held in a QPointer, so one that was destroyed reads as null and ends here like a
  // missing service: the line passes through unsampled.
  GeoProcessingAPI* geoProcessing = geoProcessingOf(readyApplication(m_samplingViewer.data()));
  if (!geoProcessing) {
    setOutput(std::move(entries));
    return;
  }
  const trDatum& datum = trDatum::defaultDatum();
  std::vector<Vector3<float>> points;
  points.reserve(entries.size());
  for (const Entry& e : entries)
    points.push_back(datum.toCartesian(GeodCoordT<float>(e.lat, e.lon), e.height));
  const std::vector<Vector3<float>> samples =
      geoProcessing->sampleCartesianLineString(points, m_sampleStep, m_sampleMaxCount);
  std::vector<Entry> sampled;
  sampled.reserve(samples.size());
  for (const Vector3<float>& p : samples) {
    float height = 0.0f;
    const GeodCoordT<float> g = datum.toGeodetic(p, height);
    // height already holds the sample's own height from toGeodetic(); it serves as the fallback
    // where the terrain has none.
    if (m_applyHeightField)
      height = terrainHeightOr(*geoProcessing, g.lat, g.lon, height);
    sampled.push_back(Entry{g.lat, g.lon, height});
  }
  setOutput(std::move(sampled));
}

} // namespace qmlbridge
