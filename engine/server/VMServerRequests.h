#pragma once
// The client of the ski-area partner's services: lift, slope, weather,
// webcam, circuit and news information kept fresh by an update thread, and
// the partner's log-in. Listeners are told of changed documents and of lifts
// and slopes that open or close.

#include "engine/interfaces/VMOpenStateUpdatesAPI.h"
#include "engine/server/VMRecords.h"
#include "engine/server/XLContentTypes.h"

#include <string>
#include <vector>

namespace server_communication {

class VMJsonUpdatesCallback {
public:
  virtual ~VMJsonUpdatesCallback() = default;
  virtual void onWeatherUpdate(int region) = 0;
  virtual void onLiftsUpdate(int region) = 0;
  virtual void onSlopesUpdate(int region) = 0;
  virtual void onWebcamsUpdate(int region) = 0;
  virtual void onSkiCircuitsUpdate(int circuitRegion) = 0;
  virtual void onNewsUpdate() = 0;
};

class VMServerRequests : public VMOpenStateUpdatesAPI {
public:
  // The partner's data kinds.
  static const std::string NewsFilter;
  static const std::string LiftsFilter;
  static const std::string SlopesFilter;
  static const std::string WeatherFilter;
  static const std::string WebcamsFilter;
  static const std::string SkiCircuitsFilter;
  static const std::string CompletedFilter;

  // Listeners are not owned; they are called on the update thread with the
  // client's data lock held and must return quickly.
  virtual void addJsonUpdatesCallback(VMJsonUpdatesCallback* callback) = 0;
  virtual void removeJsonUpdatesCallback(VMJsonUpdatesCallback* callback) = 0;
  // A new listener hears the current state of every lift and slope, then
  // onCompleted, before addOpenStateUpdatesCallback returns.
  void addOpenStateUpdatesCallback(VMOpenStateUpdatesCallback* callback) override = 0;
  void removeOpenStateUpdatesCallback(VMOpenStateUpdatesCallback* callback) override = 0;

  virtual std::vector<VMRegionWeatherData> getWeatherData(int region) const = 0;
  // Region -1 re-reads the open states of the whole feed and returns nothing.
  virtual std::vector<VMRegionLiftData> getLiftData(int region) const = 0;
  virtual std::vector<VMRegionSlopeData> getSlopeData(int region) const = 0;
  virtual std::vector<VMRegionWebcamData> getWebcamData(int region) const = 0;
  virtual std::vector<VMSkiCircuit> getRegionSkiCircuits(int circuitRegion) const = 0;
  virtual std::vector<VMNewsItem> getNews() const = 0;
  virtual VMLift getLift(std::string rid) const = 0;
  virtual VMSlope getSlope(std::string rid) const = 0;
  virtual std::string getSkipassPurchaseURL() const = 0;
  virtual int getMinRegionID() = 0;
  virtual int getMaxRegionID() = 0;
  virtual int getMinCircuitRegionID() = 0;
  virtual int getMaxCircuitRegionID() = 0;
  // Seconds between the open-state updates.
  virtual unsigned int getUpdateInterval() const = 0;
  virtual std::string getSkiresortName(const std::string& rid) const = 0;
  // Runs login on the client's queue and hands its result to the callback,
  // which must outlive the job.
  virtual void loginAsync(XLContentRequestCallback& callback, const std::string& user,
                          const std::string& password) = 0;
  ~VMServerRequests() override = default;
  // LoginSucceeded or LoginFailed.
  virtual LoginResult login(const std::string& user, const std::string& password) = 0;
};

} // namespace server_communication
