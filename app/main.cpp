/*
 * Passes the command line to korvaneMain and returns its exit code.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return korvaneMain(argc, argv); }
