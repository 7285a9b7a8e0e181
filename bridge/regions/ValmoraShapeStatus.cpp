/*
 * Follows the partner's open states and turns them into status image addresses. Attaching
 * registers a listener whose reports go into a map by object number, and the end of a batch emits
 * the update signal. An image request reads the number from the shape's attribute, looks its state
 * up in that map and asks the engine for the matching image file. Detaching or destroying the
 * object unregisters the listener but keeps the states collected so far.
 */
#include "bridge/regions/ValmoraShapeStatus.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/shapes/ShapeObject.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/ServerCommunicationAPI.h"
#include "engine/server/VMServerRequests.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"

#include <exception>

namespace qmlbridge {

// Lift and slope reports land in the same map, so the object number alone tells the entries apart.
class ValmoraShapeStatus::Callback : public server_communication::VMOpenStateUpdatesCallback {
public:
  explicit Callback(ValmoraShapeStatus* owner) : m_owner(owner) {}

  void onLiftOpenStateUpdate(int id, unsigned char state) override { report(id, state); }
  void onSlopeOpenStateUpdate(int id, unsigned char state) override { report(id, state); }
  void onCompleted() override {
    // Receivers on the GUI thread get it queued when this is the update thread.
    if (m_changed.exchange(false))
      emit m_owner->updated();
  }

private:
  void report(int id, unsigned char state) {
    m_owner->store(id, state);
    // Set by every report, also one that repeats the known state.
    m_changed = true;
  }

  ValmoraShapeStatus* const m_owner;
  std::atomic<bool> m_changed{false};
};

ValmoraShapeStatus::ValmoraShapeStatus(QObject* parent) : ShapeStatus(parent) {}

ValmoraShapeStatus::~ValmoraShapeStatus() { removeCallback(); }

void ValmoraShapeStatus::store(int objectNumber, unsigned state) {
  std::lock_guard<std::mutex> lock(m_statesMutex);
  m_states[objectNumber] = state;
}

unsigned ValmoraShapeStatus::stateOf(int objectNumber) const {
  std::lock_guard<std::mutex> lock(m_statesMutex);
  const auto found = m_states.find(objectNumber);
  return found == m_states.end() ? 2u : found->second;
}

int ValmoraShapeStatus::updateInterval() const { return m_requests ? int(m_requests->getUpdateInterval()) : 0; }

void ValmoraShapeStatus::onAttach() {
  BridgeViewer* viewer = bridgeViewer();
  KorvaneApplication* application = viewer && viewer->datasetReady() ? viewer->heldKorvaneApplication() : nullptr;
  if (!application) {
    // The pages that make this object exist only while a dataset is ready.
    LOG_ERROR("open status: the viewer has no ready dataset; no states are followed");
    return;
  }
  try {
    m_requests = application->getServerCommunicationAPI()->createVMServerRequests("en", true);
    if (!m_requests)
      return;
    // The member keeps the listener alive, as the client is handed only a bare pointer.
    m_callback = std::make_shared<Callback>(this);
    // Replays the known states to the new listener here, on this thread.
    m_requests->addOpenStateUpdatesCallback(m_callback.get());
    m_mainIdAttribute =
        application->getConfigurationAPI()->getConfiguration().getString("ROUTING/STATIC_SHAPE_MAIN_ID", "fuk_db_id");
  } catch (const std::exception& e) {
    LOG_ERROR("open status: cannot follow the partner's states: " << e.what());
  }
}

void ValmoraShapeStatus::onDetach() { removeCallback(); }

void ValmoraShapeStatus::removeCallback() {
  // The listener must be unregistered before it is freed. Clearing both pointers makes a second
  // call harmless, as when the destructor runs after a detach.
  if (m_requests && m_callback)
    m_requests->removeOpenStateUpdatesCallback(m_callback.get());
  m_callback.reset();
  m_requests.reset();
}

QUrl ValmoraShapeStatus::getBlendIconUrl(ShapeObject* shape) const {
  if (!shape)
    return QUrl();
  return blendIconUrl(shape->getAttributeValue(QString::fromStdString(m_mainIdAttribute)), shape->renderableId());
}

QUrl ValmoraShapeStatus::blendIconUrl(const QString& mainIdValue, std::uint64_t renderable) const {
  bool number = false;
  // An empty text, one with other characters or a number too large for an int clears the flag, and
  // the shape gets no image.
  const int objectNumber = mainIdValue.toInt(&number, 10);
  if (!number)
    return QUrl();
  // The state is copied under the lock and the lock released before the engine is asked, so
  // reports need not wait for the image lookup.
  const unsigned state = stateOf(objectNumber);
  BridgeViewer* viewer = bridgeViewer();
  KorvaneApplication* application = viewer && viewer->datasetReady() ? viewer->heldKorvaneApplication() : nullptr;
  if (!application)
    return QUrl();
  try {
    const auto names =
        application->getShapeDatabaseAPI()->getBlendIconNameFromRenderable(renderable, static_cast<unsigned char>(state));
    if (names.empty())
      return QUrl();
    bool found = false;
    const boost::filesystem::path file = application->getConfigurationAPI()->getPaths().getFileFromFolder(
        PathConfig::ImageFolder, *names.begin(), found);
    return found ? QUrl::fromLocalFile(QString::fromStdString(file.string())) : QUrl();
  } catch (const std::exception& e) {
    LOG_ERROR("open status: no status image for " << mainIdValue.toStdString() << ": " << e.what());
    return QUrl();
  }
}

} // namespace qmlbridge
