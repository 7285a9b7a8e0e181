#pragma once
// The program: log slot, identification, options, instance, QML types,
// window and event loop. Returns the process exit code (-1 when an error
// ends the start).
int korvaneMain(int argc, char** argv);

class QSize;

// The window's minimum size on a screen whose free area is `freeArea`:
// 800 x 600 where that fits, a side that does not fit lowered.
QSize windowMinimumFor(const QSize& freeArea);
