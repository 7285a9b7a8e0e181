/*
 * Defines the shape line width and extrusion height settings, with defaults 3.0 and 20.0.
 */
#include "engine/shapes/shp/ShapeSettings.h"

namespace shp {

const ini_parameters::IniParameter<double> SETTING_SHAPE_LINEWIDTH("SHAPE_LINEWIDTH", 3.0);
const ini_parameters::IniParameter<float> SETTING_SHAPE_EXTRUSION_HEIGHT("SHAPE_EXTRUSION_HEIGHT", 20.0f);

} // namespace shp
