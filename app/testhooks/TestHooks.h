#pragma once
// The program tests' hold on the program: fills the program's seams from
// the environment. Only the test build of the program links this (the
// option KORVANE_TEST_HOOKS); the shipped program never reads these
// variables:
//   KORVANE_TEST_UPDATE_STATUS_URL, KORVANE_TEST_CONFIG_DOWNLOAD_URL,
//   KORVANE_TEST_MANUAL_UPDATE_XML_URL, KORVANE_TEST_MANUAL_UPDATE_DOWNLOAD_URL
//                              replace the bootstrap configuration's URLs
//                              (the tests' loopback servers);
//   KORVANE_TEST_ANALYTICS_URL the analytics collector;
//   KORVANE_TEST_WAIT_FACTOR   how many times slower a sanitizer build runs:
//                              the waits for another copy and the analytics'
//                              last hits scale by it;
//   KORVANE_TEST_NMEA_LOG      a receiver's NMEA log, replayed at its own
//                              pace as the user's positions;
//   KORVANE_TEST_AUTOSTART_FILE  the autostart file instead of the bundle's;
//   KORVANE_TEST_VIEWER_*      the viewer's steps (ViewerTestHooks.h);
//   KORVANE_TEST_UI_SCRIPT     the interface's script (InterfaceTestDriver.h).

namespace test_hooks {

// Called by main before anything else.
void install();

} // namespace test_hooks
