#pragma once
// Shape and track data spell datums and ellipsoids as older PROJ.4 parsers
// accepted them, in any case ("+datum=wgs84"); PROJ 9 knows only its own
// spelling. Known names are brought to that spelling, the rest passes.

#include <string>

namespace shapetext {
std::string canonicalProj4(const std::string& text);
}
