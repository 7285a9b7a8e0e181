#pragma once
// Shared parts of the engine's callback objects (Function.h, Callback.h).
// A functor describes itself by a binding type and the bytes of its
// closure; two functors are equal when both agree byte for byte.

#include <cstring>

namespace callback {

enum BindingType {
  ConstMemberBinding = 1, // a const member function bound to an object
  ForwardingBinding = 2,  // a slot or signal: no closure of its own
};

inline bool closuresEqual(int typeA, int sizeA, const void* closureA, int typeB, int sizeB,
                          const void* closureB) {
  if (typeA != typeB || sizeA != sizeB)
    return false;
  if (sizeA == 0)
    return true;
  return closureA && closureB && std::memcmp(closureA, closureB, static_cast<std::size_t>(sizeA)) == 0;
}

} // namespace callback
