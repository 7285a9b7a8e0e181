#pragma once

namespace bridgetest {

// Registers the module's QML types as the program's start does; once per process.
void registerTypes();

} // namespace bridgetest
