#pragma once
// Callback objects without a result: CallbackN<Args...> and the aliases
// Callback1<A1> ... Callback4<A1, A2, A3, A4>. A Signal calls a list of
// functors in the order they were added. A signal is used by one thread at
// a time; nothing here is locked.

#include "engine/foundation/callback/Functor.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename... Args> class CallbackN {
public:
  class BaseFunctor {
  public:
    BaseFunctor() = default;
    BaseFunctor(const BaseFunctor&) = delete;
    BaseFunctor& operator=(const BaseFunctor&) = delete;
    virtual ~BaseFunctor() = default;

    virtual int sizeOfClosure() const = 0;
    virtual const void* closure() const = 0;
    virtual bool equal(const BaseFunctor* other) const {
      return other && callback::closuresEqual(bindingType(), sizeOfClosure(), closure(),
                                              other->bindingType(), other->sizeOfClosure(),
                                              other->closure());
    }
    virtual int bindingType() const = 0;
    virtual void operator()(Args... args) = 0;
  };

  template <typename C> class ConstMemberFunctor : public BaseFunctor {
  public:
    using Method = void (C::*)(Args...) const;

    ConstMemberFunctor(const C* object, Method method) {
      std::memset(static_cast<void*>(&m_closure), 0, sizeof m_closure);
      m_closure.object = object;
      m_closure.method = method;
    }

    int sizeOfClosure() const override { return static_cast<int>(sizeof m_closure); }
    const void* closure() const override { return &m_closure; }
    int bindingType() const override { return callback::ConstMemberBinding; }
    void operator()(Args... args) override { (m_closure.object->*m_closure.method)(args...); }

  private:
    struct Closure {
      const C* object;
      Method method;
    } m_closure;
  };

  class Signal : public BaseFunctor {
  public:
    using Handler = std::pair<BaseFunctor*, bool>; // functor, owned

    Signal() = default;
    ~Signal() override {
      for (Handler& h : m_handlers)
        if (h.second)
          delete h.first;
      m_handlers.clear();
      deletePending();
      m_currentIndex = -1;
    }

    // Adds a handler at the end; an owned one is deleted with the signal
    // or when it is removed.
    void connect(BaseFunctor* functor, bool owned) {
      if (functor)
        m_handlers.emplace_back(functor, owned);
    }

    // Removes the handler functor, or else the first one equal to it. Safe
    // during a call, also for the handler being called: the handlers after
    // it are still called, and an owned one is deleted once the call ends.
    bool disconnect(const BaseFunctor* functor) {
      if (!functor)
        return false;
      for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < m_handlers.size(); ++i) {
          BaseFunctor* h = m_handlers[i].first;
          if (pass == 0 ? h == functor : h->equal(functor)) {
            removeAt(i);
            return true;
          }
        }
      return false;
    }

    const std::vector<Handler>& handlers() const { return m_handlers; }
    std::size_t size() const { return m_handlers.size(); }

    // Calls do nothing while the disable value is not 0.
    void disable() { ++m_disabled; }
    void enable() {
      if (m_disabled > 0)
        --m_disabled;
    }
    bool isDisabled() const { return m_disabled != 0; }
    // -1 until the first call; during a call, the handler being called.
    std::int32_t currentIndex() const { return m_currentIndex; }

    int sizeOfClosure() const override { return 0; }
    const void* closure() const override { return nullptr; }
    int bindingType() const override { return callback::ForwardingBinding; }

    void operator()(Args... args) override {
      if (m_disabled != 0)
        return;
      CallScope scope(*this);
      // The index and the list are read from the signal on every round, so
      // handlers may add or remove handlers while it runs.
      m_currentIndex = 0;
      while (m_currentIndex >= 0 && static_cast<std::size_t>(m_currentIndex) < m_handlers.size()) {
        (*m_handlers[static_cast<std::size_t>(m_currentIndex)].first)(args...);
        m_currentIndex = m_currentIndex + 1;
      }
    }

  private:
    // Counts nested calls, also when a handler throws.
    struct CallScope {
      explicit CallScope(Signal& s) : signal(s) { ++signal.m_callDepth; }
      ~CallScope() {
        if (--signal.m_callDepth == 0)
          signal.deletePending();
      }
      Signal& signal;
    };

    void removeAt(std::size_t i) {
      BaseFunctor* h = m_handlers[i].first;
      const bool owned = m_handlers[i].second;
      m_handlers.erase(m_handlers.begin() + static_cast<std::ptrdiff_t>(i));
      if (m_callDepth > 0 && static_cast<std::int32_t>(i) <= m_currentIndex)
        --m_currentIndex;
      if (owned) {
        if (m_callDepth > 0)
          m_pendingDelete.push_back(h);
        else
          delete h;
      }
    }

    void deletePending() {
      for (BaseFunctor* f : m_pendingDelete)
        delete f;
      m_pendingDelete.clear();
    }

    std::vector<Handler> m_handlers;
    std::int32_t m_currentIndex = -1;
    std::int32_t m_disabled = 0;
    int m_callDepth = 0;
    std::vector<BaseFunctor*> m_pendingDelete;
  };
};

template <typename A1> using Callback1 = CallbackN<A1>;
template <typename A1, typename A2> using Callback2 = CallbackN<A1, A2>;
template <typename A1, typename A2, typename A3> using Callback3 = CallbackN<A1, A2, A3>;
template <typename A1, typename A2, typename A3, typename A4>
using Callback4 = CallbackN<A1, A2, A3, A4>;
