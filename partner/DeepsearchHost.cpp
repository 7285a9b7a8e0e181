#include "partner/DeepsearchHost.h"

// Only the meta-object of the interface, which the build makes from its
// header beside this file.
