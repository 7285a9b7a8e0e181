#pragma once
// A coordinate source that resamples its line at even spacing (at most
// sampleStep metres apart, at most sampleMaxCount pieces) and lays the
// samples onto the terrain. Without a viewer whose engine runs it passes its
// line through unchanged. Samples off the height field keep the height of
// the line rather than the field's marker values.
//
// Threads: the GUI thread only.

#include "bridge/geo/GeoCoordinateSource.h"

namespace qmlbridge {

class SamplingGeoCoordinateSource : public GeoCoordinateSource {
  Q_OBJECT
  Q_PROPERTY(float sampleStep READ sampleStep WRITE setSampleStep NOTIFY sampleStepChanged)
  Q_PROPERTY(int sampleMaxCount READ sampleMaxCount WRITE setSampleMaxCount NOTIFY sampleMaxCountChanged)
  Q_PROPERTY(bool applyHeightField READ applyHeightField WRITE setApplyHeightField NOTIFY applyHeightFieldChanged)
  // Its own viewer, apart from the base's.
  Q_PROPERTY(QObject* viewer READ samplingViewer WRITE setSamplingViewer NOTIFY viewerChanged)
public:
  explicit SamplingGeoCoordinateSource(QObject* parent = nullptr);

  float sampleStep() const { return m_sampleStep; }
  void setSampleStep(float step);
  int sampleMaxCount() const { return m_sampleMaxCount; }
  void setSampleMaxCount(int count);
  bool applyHeightField() const { return m_applyHeightField; }
  void setApplyHeightField(bool apply);
  QObject* samplingViewer() const { return m_samplingViewer.data(); }
  void setSamplingViewer(QObject* viewer);

signals:
  void sampleStepChanged();
  void sampleMaxCountChanged();
  void applyHeightFieldChanged();

protected:
  void process(std::vector<Entry> entries) override;

private:
  float m_sampleStep = 0.0f;
  int m_sampleMaxCount = 0;
  bool m_applyHeightField = true;
  QPointer<QObject> m_samplingViewer;
};

} // namespace qmlbridge
