#pragma once
// The key under which a service interface is registered and leased: the
// interface's name in the form the Itanium ABI mangles a plain class name,
// its length in decimal followed by the name ("16ConfigurationAPI").

#include <string>
#include <typeinfo>

// The one place that turns a type into its service key. For classes in the
// global namespace this is exactly typeid(T).name() on g++ and clang; other
// types get the same "<length><name>" form built from their readable name, so
// registration, lease and log lines always agree.
std::string serviceTypeKey(const std::type_info& type);

template <class T>
std::string serviceTypeKey() {
  return serviceTypeKey(typeid(T));
}
