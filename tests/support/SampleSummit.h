#pragma once
// Blanca Peak, the summit at the centre of the sample region: latitude and
// longitude in degrees, and the height the sample's elevation model gives it
// in metres.

namespace testsupport {

constexpr double kSummitLat = 37.5775;
constexpr double kSummitLon = -105.4856;
constexpr double kSummitHeight = 4235;

} // namespace testsupport
