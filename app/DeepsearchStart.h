#pragma once
// Starts the partner module for a dataset that asks for it (its setting
// "DEEPSEARCH"). GUI thread.

class INIFile;
class QObject;

namespace pistora {
class DeepsearchManager;
}
namespace qmlbridge {
class BridgeViewer;
}

// The new manager, or null when the dataset does not ask for one, or when
// its service addresses or account are missing or unsafe (logged as an
// error; nothing is sent then).
pistora::DeepsearchManager* startDeepsearch(const INIFile& configuration, qmlbridge::BridgeViewer& viewer,
                                            QObject* parent);
