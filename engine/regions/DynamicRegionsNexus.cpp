/*
 * Builds the one nexus on first use and returns it.
 */
#include "engine/regions/DynamicRegionsNexus.h"

DynamicRegionsNexus& DynamicRegionsNexus::getInstance() {
  static DynamicRegionsNexus theNexus;
  return theNexus;
}
