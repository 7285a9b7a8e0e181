/*
 * Forwards bounding-box questions to the factory of the sub-dataset that has the cell. Each method
 * looks the factory up anew through factoryOf() and falls back to a neutral answer when there is
 * none, so nothing is cached between calls.
 */
#include "engine/geodata/bbox/DispatchAABBFactory.h"

#include "engine/geodata/datasets/DispatchManager.h"
#include "engine/geodata/datasets/TerrainDatasetInterface.h"

// Takes the cell by value: getDataset() has reference parameters, and whatever it writes to them
// stays here, so the callers pass the factory the cell they were asked about. Null also when the
// dataset found has no factory.
BBFactory* DispatchAABBFactory::factoryOf(unsigned x, unsigned y, unsigned level) {
  TerrainDatasetInterface* dataset = m_manager.getDataset(x, y, level, 0, 0);
  return dataset ? dataset->getBBFactory() : nullptr;
}

void DispatchAABBFactory::create_bounding_box_and_transform(unsigned x, unsigned y,
                                                            unsigned level, unsigned levelOffset,
                                                            Vector3<float>* corners,
                                                            Transform** transform) {
  if (BBFactory* factory = factoryOf(x, y, level))
    factory->create_bounding_box_and_transform(x, y, level, levelOffset, corners, transform);
}

bool DispatchAABBFactory::metaDataCompleted(unsigned x, unsigned y, unsigned level) {
  BBFactory* factory = factoryOf(x, y, level);
  return factory ? factory->metaDataCompleted(x, y, level) : true;
}

void DispatchAABBFactory::getProjectedBounds(unsigned x, unsigned y, unsigned level,
                                             unsigned levelOffset, AABB2<float>& bounds,
                                             float& minHeight, float& maxHeight) {
  if (BBFactory* factory = factoryOf(x, y, level)) {
    factory->getProjectedBounds(x, y, level, levelOffset, bounds, minHeight, maxHeight);
    return;
  }
  bounds = AABB2<float>();
  minHeight = maxHeight = 0;
}
