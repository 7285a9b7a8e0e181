#pragma once
// The region buttons of the interface: a fixed list of named places, each
// with an image in the current language, an internal name and a camera
// target to fly or jump to. Indices run from 0 to getRegionCount() - 1.
//
// Threads: the list is rebuilt in place when the language changes; readers
// use it on the thread that changes the language.

#include "engine/geodata/geo/GeodCoord.h"

#include <string>

class RegionSelectionAPI {
public:
  virtual ~RegionSelectionAPI() = default;

  virtual unsigned getRegionCount() const = 0;
  virtual std::string getRegionName(unsigned index) const = 0;
  virtual std::string getRegionImage(unsigned index) const = 0;
  virtual std::string getInternalName(unsigned index) const = 0;
  virtual unsigned getActiveRegion() const = 0;
  // The position is not looked at: the active region.
  virtual unsigned getRegionAt(GeodCoordT<double>& position) const = 0;
  virtual void activateRegion(unsigned index) = 0;
  virtual bool hasRegion(const std::string& name) const = 0;
  // By display name in the current language; all bits set when absent.
  virtual unsigned getRegionIndex(const std::string& name) const = 0;
  virtual void flyToRegion(unsigned index) const = 0;
  virtual void jumpToRegion(unsigned index) const = 0;
};
