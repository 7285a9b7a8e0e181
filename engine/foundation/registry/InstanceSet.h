#pragma once
// A set of pointers that owns the objects: destroying the set deletes them
// (through their virtual destructors), smallest pointer first. Adding a
// pointer hands the object over.

#include <set>

template <typename T> class InstanceSet : public std::set<T*> {
public:
  InstanceSet() = default;
  InstanceSet(const InstanceSet&) = delete;
  InstanceSet& operator=(const InstanceSet&) = delete;

  virtual ~InstanceSet() {
    while (!this->empty()) {
      auto first = this->begin();
      T* object = *first;
      this->erase(first);
      delete object;
    }
  }
};
