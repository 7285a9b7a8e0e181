#pragma once
// The open states of the ski area's lifts and slopes for the interface's
// place lists: listens to the partner's information client while attached,
// keeps every reported state by the partner's object number, and answers
// for a shape the address of the small status image (open, closed,
// undetermined) that is blended over its icon. `updated` follows each batch
// of reports that held at least one report.
//
// Threads: the partner client reports on its update thread (and on the GUI
// thread for the replay at attach); the states are guarded by a mutex, as
// getBlendIconUrl reads them on the GUI thread. Everything else runs on the
// GUI thread. The client holds the listener's lock while it calls it, so
// once the listener is removed no report reaches this object any more.

#include "bridge/regions/ShapeStatus.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace server_communication {
class VMServerRequests;
}

namespace qmlbridge {

class ShapeObject;

class ValmoraShapeStatus : public ShapeStatus {
  Q_OBJECT
  Q_PROPERTY(int updateInterval READ updateInterval CONSTANT)
public:
  explicit ValmoraShapeStatus(QObject* parent = nullptr);
  ~ValmoraShapeStatus() override;

  // Seconds; 0 while not attached.
  int updateInterval() const;

  // The state of an object number: 0 closed, 1 open, 2 undetermined (also
  // for a number never reported).
  unsigned stateOf(int objectNumber) const;
  // The status image for a shape whose main id attribute reads
  // `mainIdValue` and whose renderable is `renderable`; empty when the value
  // is no integer, nothing is attached or no image is found.
  QUrl blendIconUrl(const QString& mainIdValue, std::uint64_t renderable) const;
  // The shape attribute that holds the partner's object number.
  std::string mainIdAttribute() const { return m_mainIdAttribute; }

signals:
  void updated();

public slots:
  // The status image for the shape's current state, or an empty address.
  QUrl getBlendIconUrl(qmlbridge::ShapeObject* shape) const;

protected:
  void onAttach() override;
  void onDetach() override;

private:
  class Callback;
  void store(int objectNumber, unsigned state);
  void removeCallback();

  mutable std::mutex m_statesMutex;
  std::map<int, unsigned> m_states;
  std::string m_mainIdAttribute = "fuk_db_id";
  std::shared_ptr<Callback> m_callback;
  std::shared_ptr<server_communication::VMServerRequests> m_requests;
};

} // namespace qmlbridge
