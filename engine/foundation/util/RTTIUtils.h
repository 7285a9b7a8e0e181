#pragma once
#include <typeinfo>

namespace RTTIUtils {

// A readable name for the type: fixed names for the fundamental types,
// otherwise the demangled compiler name, worked out once per type. The
// pointer stays valid for the life of the process. Safe on any thread.
const char* getTypeName(const std::type_info& type);

} // namespace RTTIUtils
