#pragma once
// A service whose implementation hands some of the interfaces it offers to
// objects it holds, found by the interface's type. Users look them up with
// findFacet, which asks the service itself first: a service (or a test's
// stand-in) that implements the interface directly is found as well.
//
// A facet lives as long as its service.

#include <memory>
#include <typeinfo>

class ServiceFacets {
public:
  virtual ~ServiceFacets() = default;
  // The T* of the object that implements T, as a void*; null when none does.
  virtual void* facet(const std::type_info& type) = 0;
};

template <typename T, typename Service> T* findFacet(Service* service) {
  if (!service)
    return nullptr;
  if (T* direct = dynamic_cast<T*>(service))
    return direct;
  if (auto* facets = dynamic_cast<ServiceFacets*>(service))
    return static_cast<T*>(facets->facet(typeid(T)));
  return nullptr;
}

// The facet shares the service's ownership.
template <typename T, typename Service> std::shared_ptr<T> findFacet(const std::shared_ptr<Service>& service) {
  T* found = findFacet<T>(service.get());
  return found ? std::shared_ptr<T>(service, found) : nullptr;
}
