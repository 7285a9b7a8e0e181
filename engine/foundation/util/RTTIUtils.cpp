/*
 * Turns a type_info into readable text, first from a fixed table, then from a mutex-guarded cache
 * that is filled by demangling on first request.
 */
#include "engine/foundation/util/RTTIUtils.h"

#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <mutex>
#include <string>

namespace RTTIUtils {

namespace {

struct TypeMap {
  std::mutex mutex;
  // Keyed by the address of the type_info; grows only, never freed.
  std::map<const void*, std::string> names;
};

TypeMap& typeMap() {
  static TypeMap* map = new TypeMap; // outlives every static destructor
  return *map;
}

} // namespace

const char* getTypeName(const std::type_info& type) {
  struct Fixed { const std::type_info& info; const char* name; };
  static const Fixed fixed[] = {
      {typeid(void), "void"},
      {typeid(bool), "bool"},
      {typeid(char), "char"},
      {typeid(short), "short int"},
      {typeid(int), "int"},
      {typeid(long), "long"},
      {typeid(unsigned char), "unsigned char"},
      {typeid(unsigned short), "unsigned short int"},
      {typeid(unsigned int), "unsigned int"},
      {typeid(unsigned long), "unsigned long"},
      {typeid(float), "float"},
      {typeid(double), "double"},
      {typeid(long double), "long double"},
  };
  // Fundamental types are answered here without taking the lock.
  for (const auto& f : fixed)
    if (f.info == type)
      return f.name;

  TypeMap& map = typeMap();
  std::lock_guard<std::mutex> guard(map.mutex);
  // The key is the object's address, so two type_info objects for one type would get an entry
  // each.
  auto it = map.names.find(&type);
  if (it == map.names.end()) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // If demangling fails, the raw compiler name is cached instead.
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    it = map.names.emplace(&type, std::move(name)).first;
  }
  // Usable after the lock is released: map nodes do not move on insertion, and entries are neither
  // changed nor erased.
  return it->second.c_str();
}

} // namespace RTTIUtils
