#pragma once
// The open state of lifts and slopes, drawn as overlays on their line icons:
// which icons show which lift's or slope's state, the last state of each,
// and the thread that polls the open-status feed or, in partner mode,
// listens to the partner's information service.
//
// Threads: built on the service start-up thread. Nothing runs until start(),
// which the owner calls once it is whole: the thread draws through the
// owner, and a thread started from a constructor would call into an object
// still being built. stop() ends and joins the thread and leaves the
// partner's registry; the destructor stops too, but an owner whose drawing
// reads its own state stops first in its own destructor.
//
// m_mapsMutex guards the icons filed under each lift and slope, their last
// states and the icon stems. It is held while an icon is drawn, so that a
// state arriving meanwhile is not overdrawn by an older one; it is recursive
// because drawing asks for the overlay names. It comes after the shape
// database's lock and before the render stage's. m_runMutex guards the run
// flags only; its condition ends the thread's waits as soon as stop asks.

#include "engine/interfaces/VMOpenStateUpdatesAPI.h"
#include "engine/shapes/render/ShapeStyle.h"

#include <boost/filesystem/path.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OpenStatusTracker : public server_communication::VMOpenStateUpdatesCallback {
public:
  // Which list an icon's key belongs to; None draws the unknown state and
  // files nothing.
  enum class Kind { Lift, Slope, None };
  static constexpr unsigned char kUnknownState = 2;

  // What the thread reads as it starts: the polling interval in seconds (0:
  // no feed at all) and the feed's address. May throw std::runtime_error,
  // which is logged; the thread then polls nothing.
  struct Settings {
    unsigned int interval = 0;
    std::string url;
  };
  using ReadSettings = std::function<Settings()>;
  // Draws one icon's state; called under the maps lock.
  using Draw = std::function<void(ShapeRenderableID icon, unsigned char state)>;

  // images: where the overlays of particular icons lie. partnerUpdates: the
  // registry the thread listens to in partner mode (null is logged there).
  OpenStatusTracker(Draw draw, ReadSettings readSettings, boost::filesystem::path images, bool partnerMode,
                    std::shared_ptr<server_communication::VMOpenStateUpdatesAPI> partnerUpdates);
  ~OpenStatusTracker() override;
  OpenStatusTracker(const OpenStatusTracker&) = delete;
  OpenStatusTracker& operator=(const OpenStatusTracker&) = delete;

  // Starts the thread once; later calls, and calls after stop, do nothing.
  void start();
  // Harmless when called again or before start.
  void stop();

  bool partnerMode() const { return m_partnerMode; }

  // Files an icon under its lift or slope and draws the state known so far.
  void fileIcon(Kind kind, std::int32_t key, ShapeRenderableID icon);
  // The stem of the icon's image, for its own overlays.
  void setIconStem(ShapeRenderableID icon, const std::string& stem);
  // Forgets which icons show which state (the shapes are reloaded); the
  // states and stems stay.
  void forgetIcons();

  // Applies one fetched feed; false when it ended early (what came before
  // stays applied). The feed keys lifts and slopes alike by their gid.
  bool applyFeed(const std::string& body);
  void onLiftOpenStateUpdate(int id, unsigned char state) override;
  void onSlopeOpenStateUpdate(int id, unsigned char state) override;
  void onCompleted() override {}

  // The icon's own overlay for the state when its image folder has one,
  // else the generic overlay.
  std::vector<std::string> overlayNames(ShapeRenderableID icon, unsigned char state) const;

  // -1 when nothing is known of the key.
  int stateOf(Kind kind, std::int32_t key) const;
  std::size_t iconCount(Kind kind, std::int32_t key) const;
  std::map<ShapeRenderableID, std::string> iconStems() const;

private:
  struct Entry {
    std::vector<ShapeRenderableID> icons;
    unsigned char state = kUnknownState;
  };
  using Entries = std::map<std::int32_t, Entry>;

  // Under the maps lock.
  void applyState(Entries& entries, std::int32_t id, unsigned char state);
  const Entries* entriesOf(Kind kind) const;
  void run();
  bool fetch(const std::string& url, std::string& body);
  bool stopRequested();

  const Draw m_draw;
  const ReadSettings m_readSettings;
  const boost::filesystem::path m_images;
  const bool m_partnerMode;
  const std::shared_ptr<server_communication::VMOpenStateUpdatesAPI> m_partnerUpdates;

  mutable std::recursive_mutex m_mapsMutex;
  Entries m_lifts;
  Entries m_slopes;
  std::map<ShapeRenderableID, std::string> m_iconStems;

  std::mutex m_runMutex;
  std::condition_variable m_wake;
  bool m_started = false;
  bool m_stopRequested = false;
  // Written by the thread, read by stop after the join.
  bool m_partnerRegistered = false;
  std::thread m_thread;
};
