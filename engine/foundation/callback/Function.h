#pragma once
// Callback objects with a result: FunctionN<R, Args...> and the aliases
// Function1<R, A1> ... Function4<R, A1, A2, A3, A4>.
//
//   Function2<float, float, float>::Slot height(
//       new Function2<float, float, float>::ConstMemberFunctor<Terrain>(&terrain, &Terrain::heightAt),
//       true);
//   float h = height(x, y);

#include "engine/foundation/callback/Functor.h"

#include <functional>
#include <utility>

template <typename R, typename... Args> class FunctionN {
public:
  class BaseFunctor {
  public:
    BaseFunctor() = default;
    BaseFunctor(const BaseFunctor&) = delete;
    BaseFunctor& operator=(const BaseFunctor&) = delete;
    virtual ~BaseFunctor() = default;

    virtual int sizeOfClosure() const = 0;
    // Null when there is no closure.
    virtual const void* closure() const = 0;
    // Same binding type and the same closure bytes.
    virtual bool equal(const BaseFunctor* other) const {
      return other && callback::closuresEqual(bindingType(), sizeOfClosure(), closure(),
                                              other->bindingType(), other->sizeOfClosure(),
                                              other->closure());
    }
    virtual int bindingType() const = 0;
    virtual R operator()(Args... args) const = 0;
  };

  template <typename C> class ConstMemberFunctor : public BaseFunctor {
  public:
    using Method = R (C::*)(Args...) const;

    ConstMemberFunctor(const C* object, Method method) {
      // Zeroed first, so that the bytes compared by equal() are all defined.
      std::memset(static_cast<void*>(&m_closure), 0, sizeof m_closure);
      m_closure.object = object;
      m_closure.method = method;
    }

    int sizeOfClosure() const override { return static_cast<int>(sizeof m_closure); }
    const void* closure() const override { return &m_closure; }
    int bindingType() const override { return callback::ConstMemberBinding; }
    R operator()(Args... args) const override {
      return (m_closure.object->*m_closure.method)(args...);
    }

  private:
    struct Closure {
      const C* object;
      Method method;
    } m_closure;
  };

  // Wraps one functor, owned or not, and forwards calls to it.
  class Slot : public BaseFunctor {
  public:
    Slot() = default;
    Slot(BaseFunctor* functor, bool owned) : m_functor(functor), m_owned(owned) {}
    ~Slot() override { reset(); }

    // Replaces the wrapped functor, deleting the previous one if owned.
    void set(BaseFunctor* functor, bool owned) {
      if (functor == m_functor) {
        m_owned = owned;
        return;
      }
      reset();
      m_functor = functor;
      m_owned = owned;
    }
    void reset() {
      if (m_owned && m_functor)
        delete m_functor;
      m_functor = nullptr;
      m_owned = false;
    }
    BaseFunctor* functor() const { return m_functor; }
    bool isOwned() const { return m_owned; }
    bool empty() const { return m_functor == nullptr; }

    int sizeOfClosure() const override { return 0; }
    const void* closure() const override { return nullptr; }
    int bindingType() const override { return callback::ForwardingBinding; }
    // An empty slot throws std::bad_function_call.
    R operator()(Args... args) const override {
      if (!m_functor)
        throw std::bad_function_call();
      return (*m_functor)(args...);
    }

  private:
    BaseFunctor* m_functor = nullptr;
    bool m_owned = false;
  };
};

template <typename R, typename A1> using Function1 = FunctionN<R, A1>;
template <typename R, typename A1, typename A2> using Function2 = FunctionN<R, A1, A2>;
template <typename R, typename A1, typename A2, typename A3>
using Function3 = FunctionN<R, A1, A2, A3>;
template <typename R, typename A1, typename A2, typename A3, typename A4>
using Function4 = FunctionN<R, A1, A2, A3, A4>;
