#pragma once
// The program: log slot, identification, options, instance, QML types,
// window and event loop. Returns the process exit code (-1 when an error
// ends the start).
int korvaneMain(int argc, char** argv);
