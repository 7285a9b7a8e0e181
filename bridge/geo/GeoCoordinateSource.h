#pragma once
// The one way the bridge's tools read a line: whatever a page hands over (a
// coordinate, a list of them, a track, another source) becomes one flat
// list of entries. The list is recomputed once per event-loop pass after
// any change of the input and announced with changed(); sources chain, the
// output of one being the input of the next.
//
// With a viewer whose engine runs, a line whose heights are all exactly 0
// takes the terrain's heights; points off the height field (or where it has
// no data) keep their 0 rather than the field's marker values.
//
// Threads: the GUI thread only.

#include "bridge/core/DelayedCall.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <vector>

namespace qmlbridge {

class GeoCoordinate;

class GeoCoordinateSource : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
public:
  // Degrees and metres.
  struct Entry {
    float lat = 0.0f;
    float lon = 0.0f;
    float height = 0.0f;
  };

  explicit GeoCoordinateSource(QObject* parent = nullptr);
  // Reads the input at once: the list is there right after construction.
  GeoCoordinateSource(const QVariant& input, QObject* parent);

  // The own switch and, when the input is a source, that source's effective
  // value, down the whole chain.
  bool enabled() const;
  void setEnabled(bool enabled);
  QVariant input() const { return m_input; }
  void setInput(const QVariant& input);
  int count() const { return static_cast<int>(m_output.size()); }
  QObject* viewer() const { return m_viewer.data(); }
  void setViewer(QObject* viewer);

  const std::vector<Entry>& getEntries() const { return m_output; }

public slots:
  void updateNow();
  void triggerUpdate();

signals:
  void enabledChanged();
  void inputChanged();
  void changed();
  void viewerChanged();

protected:
  // Called with the freshly read list; stores it through setOutput.
  virtual void process(std::vector<Entry> entries);
  void setOutput(std::vector<Entry> entries);

private:
  std::vector<Entry> readInput() const;
  void watchInput();
  void unwatchInput();

  bool m_enabled = true;
  QVariant m_input;
  DelayedCall m_updateCall;
  std::vector<Entry> m_output;
  // Whether the update now running found entries to clear.
  bool m_hadOutput = false;
  std::vector<QPointer<GeoCoordinate>> m_watched;
  QPointer<GeoCoordinateSource> m_watchedSource;
  QPointer<QObject> m_viewer;
};

} // namespace qmlbridge
