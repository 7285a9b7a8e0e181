// The program of a test build: the shipped one with the tests' hooks.
#include "app/Startup.h"
#include "app/testhooks/TestHooks.h"

int main(int argc, char** argv) {
  test_hooks::install();
  return korvaneMain(argc, argv);
}
