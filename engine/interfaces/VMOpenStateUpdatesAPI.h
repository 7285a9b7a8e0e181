#pragma once
// The open states of the partner's lifts and slopes, as the libraries below
// this one see the partner client: a registry of listeners.

namespace server_communication {

class VMOpenStateUpdatesCallback {
public:
  virtual ~VMOpenStateUpdatesCallback() = default;
  // state: 1 opened, 0 closed, 2 unknown.
  virtual void onLiftOpenStateUpdate(int liftId, unsigned char state) = 0;
  virtual void onSlopeOpenStateUpdate(int slopeId, unsigned char state) = 0;
  // After every update cycle, changed or not.
  virtual void onCompleted() = 0;
};

class VMOpenStateUpdatesAPI {
public:
  virtual ~VMOpenStateUpdatesAPI() = default;
  // A new listener hears the current state of every lift and slope, then
  // onCompleted, before addOpenStateUpdatesCallback returns; later changes
  // come on the client's update thread. Listeners are not owned.
  virtual void addOpenStateUpdatesCallback(VMOpenStateUpdatesCallback* callback) = 0;
  virtual void removeOpenStateUpdatesCallback(VMOpenStateUpdatesCallback* callback) = 0;
};

} // namespace server_communication
