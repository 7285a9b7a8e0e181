#pragma once
// The camera a dataset opens with: 3500 m above the middle of a terrain's
// raster, looking at its corner 3 on the datum.

#include "engine/render/Camera.h"

class Terrain;

Camera getCameraStartPositionOnTerrain(const Terrain& terrain);
