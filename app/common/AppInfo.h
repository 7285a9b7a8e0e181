#pragma once
// The identification lines at the top of every log.

#include "app/common/Version.h"

extern const char* const kApplicationName;     // "3D Altiplex Viewer 2"
extern const char* const kApplicationVersion;  // "2.5.0.2"

// The installed version as a Version, for update and dataset checks.
Version applicationVersion();

// "the application identifies itself as ..." and "the current working
// directory is ...", information lines of level 0.
void printApplicationInfo();
// Nothing on this platform.
void printNativeSystemInfo();
