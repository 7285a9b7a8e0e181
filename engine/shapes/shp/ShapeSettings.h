#pragma once
// Settings the shapefile and its objects' data port both read: the line
// width and extrusion height a shape takes when its attributes name none.

#include "engine/foundation/ini/IniParameter.h"

namespace shp {

extern const ini_parameters::IniParameter<double> SETTING_SHAPE_LINEWIDTH;
extern const ini_parameters::IniParameter<float> SETTING_SHAPE_EXTRUSION_HEIGHT;

} // namespace shp
