/*
 * Checks typed callbacks: functors that bind an object and a member function, slots that forward
 * to one functor and return its result, and signals that call a list of handlers in order. Much of
 * it concerns lifetime, as a flag at connection decides whether the handler is deleted with the
 * signal, and handlers may be added or removed while a call is running. The last cases use signals
 * shared by the whole process, so a handler connected there has to be disconnected before it goes
 * out of scope.
 */
#include "engine/foundation/callback/Callback.h"
#include "engine/foundation/callback/Function.h"
#include "engine/foundation/callback/PropertySignals.h"
#include "engine/foundation/math/Vector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Terrain {
  float base = 0;
  // The factor 10 makes swapped arguments visible: with base 100, (1, 2) gives 112 while (2, 1)
  // would give 121.
  float heightAt(float x, float y) const { return base + x * 10 + y; }
  // Has the same signature as heightAt, so functors for the two differ only in the member they
  // point to.
  float depthAt(float x, float y) const { return -heightAt(x, y); }
  Vector3d place(const Vector3d& p) const { return {p.x, p.y, base}; }
};

using HeightFunction = Function2<float, float, float>;

// Records its calls into a shared log.
struct Recorder {
  // Borrowed, not owned. Several recorders write to one vector, which keeps the order of calls
  // across them visible.
  std::vector<std::string>* log;
  std::string name;
  void note(int value) const { log->push_back(name + std::to_string(value)); }
};

using IntCallback = Callback1<int>;

// A functor that counts its own destruction.
struct CountedFunctor : IntCallback::BaseFunctor {
  // Points to the test's counter, which must outlive the functor because the destructor writes to
  // it.
  int* destroyed;
  std::function<void(int)> body;
  CountedFunctor(int* d, std::function<void(int)> b) : destroyed(d), body(std::move(b)) {}
  ~CountedFunctor() override { ++*destroyed; }
  int sizeOfClosure() const override { return 0; }
  const void* closure() const override { return nullptr; }
  // Differs from the 1 that member functors report and from the 2 of slots and signals.
  int bindingType() const override { return 99; }
  void operator()(int v) override {
    // Cases that only count destruction pass a null body, and calling an empty std::function would
    // throw.
    if (body)
      body(v);
  }
};

} // namespace

TEST(FunctionSlot, ForwardsToAMemberFunctionAndReturnsItsResult) {
  Terrain terrain{100};
  HeightFunction::Slot slot(new HeightFunction::ConstMemberFunctor<Terrain>(&terrain, &Terrain::heightAt),
                            true);
  EXPECT_EQ(slot(1, 2), 112.0f);
  terrain.base = 0;
  // 0 + 3 * 10 + 4, using the base as changed after binding.
  EXPECT_EQ(slot(3, 4), 34.0f); // bound to the object, not a copy

  Function1<Vector3d, const Vector3d&>::Slot mapping(
      new Function1<Vector3d, const Vector3d&>::ConstMemberFunctor<Terrain>(&terrain, &Terrain::place),
      true);
  EXPECT_EQ(mapping(Vector3d(1, 2, 3)), Vector3d(1, 2, 0));
}

TEST(FunctionSlot, EmptySlotThrowsInsteadOfCrashing) {
  HeightFunction::Slot empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_THROW(empty(1, 2), std::bad_function_call);
}

TEST(FunctionSlot, DescribesItselfAsAForwarder) {
  HeightFunction::Slot slot;
  EXPECT_EQ(slot.bindingType(), 2);
  EXPECT_EQ(slot.sizeOfClosure(), 0);
  EXPECT_EQ(slot.closure(), nullptr);
}

TEST(FunctorEquality, TableOfPairs) {
  Terrain a, b;
  using F = HeightFunction::ConstMemberFunctor<Terrain>;
  F aHeight(&a, &Terrain::heightAt), aHeight2(&a, &Terrain::heightAt), aDepth(&a, &Terrain::depthAt),
      bHeight(&b, &Terrain::heightAt);
  // The wrapped functors live on the stack, so the slots must not own them.
  HeightFunction::Slot slot1(&aHeight, false), slot2(&bHeight, false);

  struct Case { const HeightFunction::BaseFunctor* x; const HeightFunction::BaseFunctor* y; bool equal; };
  const Case cases[] = {
      {&aHeight, &aHeight2, true},  // same object and member
      {&aHeight, &aDepth, false},   // other member
      {&aHeight, &bHeight, false},  // other object
      {&slot1, &slot2, true},       // slots compare equal whatever they wrap
      {&slot1, &aHeight, false},    // other binding type
      {&aHeight, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.x->equal(c.y), c.equal);
    // Equality has to hold in both directions, but a null y cannot be the object that is asked.
    if (c.y) {
      EXPECT_EQ(c.y->equal(c.x), c.equal);
    }
  }
  EXPECT_EQ(aHeight.bindingType(), 1);
  // Limited to 64-bit platforms, where 24 is 8 bytes for the object and 16 for a member-function
  // pointer in the usual ABI.
  if (sizeof(void*) == 8) {
    EXPECT_EQ(aHeight.sizeOfClosure(), 24); // object pointer and member-function pointer
  }
}

TEST(Signal, CallsHandlersInOrderWithTheSameArguments) {
  std::vector<std::string> log;
  Recorder first{&log, "a"}, second{&log, "b"}, third{&log, "c"};
  IntCallback::Signal signal;
  // The index is -1 while no call is running.
  EXPECT_EQ(signal.currentIndex(), -1);
  for (Recorder* r : {&first, &second, &third})
    signal.connect(new IntCallback::ConstMemberFunctor<Recorder>(r, &Recorder::note), true);
  signal(7);
  EXPECT_EQ(log, (std::vector<std::string>{"a7", "b7", "c7"}));
  EXPECT_EQ(signal.bindingType(), 2);
  EXPECT_EQ(signal.sizeOfClosure(), 0);
}

TEST(Signal, DisabledOrEmptySignalCallsNothing) {
  std::vector<std::string> log;
  Recorder r{&log, "a"};
  IntCallback::Signal empty;
  empty(1);
  EXPECT_TRUE(log.empty());

  IntCallback::Signal signal;
  signal.connect(new IntCallback::ConstMemberFunctor<Recorder>(&r, &Recorder::note), true);
  signal.disable();
  signal(1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(signal.currentIndex(), -1);
  signal.enable();
  signal(2);
  EXPECT_EQ(log, std::vector<std::string>{"a2"});
}

TEST(Signal, DeletesOnlyOwnedHandlers) {
  int destroyed = 0;
  CountedFunctor notOwned(&destroyed, nullptr);
  {
    // The inner scope destroys the signal before the count is read. The two owned functors are
    // gone by then, while notOwned lives until the end of the test, so the count is 2 and not 3.
    IntCallback::Signal signal;
    signal.connect(new CountedFunctor(&destroyed, nullptr), true);
    signal.connect(&notOwned, false);
    signal.connect(new CountedFunctor(&destroyed, nullptr), true);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(Signal, HandlerRemovingItselfDuringTheCall) {
  int destroyed = 0;
  std::vector<int> calls;
  IntCallback::Signal signal;
  // Declared ahead of the lambda, which captures it by reference and reads it only when called,
  // after the assignment.
  CountedFunctor* middle = nullptr;
  signal.connect(new CountedFunctor(&destroyed, [&](int) { calls.push_back(1); }), true);
  middle = new CountedFunctor(&destroyed, [&](int) {
    calls.push_back(2);
    EXPECT_TRUE(signal.disconnect(middle));
    EXPECT_EQ(destroyed, 0); // still running: deleted after the call
  });
  signal.connect(middle, true);
  signal.connect(new CountedFunctor(&destroyed, [&](int) { calls.push_back(3); }), true);
  signal(0);
  // Removing the second handler in mid-call must not make the signal skip the third.
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(signal.size(), 2u);
  calls.clear();
  // A second call shows that the removal lasts and that the deleted functor is not reached.
  signal(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(Signal, HandlerAddedDuringTheCallRunsInTheSameCall) {
  int destroyed = 0;
  std::vector<int> calls;
  IntCallback::Signal signal;
  signal.connect(new CountedFunctor(&destroyed, [&](int) {
                   calls.push_back(1);
                   // The size check limits the addition to the first run of this handler;
                   // otherwise each later call would connect one more.
                   if (signal.size() == 1)
                     signal.connect(new CountedFunctor(&destroyed, [&](int) { calls.push_back(2); }), true);
                 }),
                 true);
  signal(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(Signal, DisconnectByEqualFunctor) {
  std::vector<std::string> log;
  Recorder r{&log, "a"};
  IntCallback::Signal signal;
  signal.connect(new IntCallback::ConstMemberFunctor<Recorder>(&r, &Recorder::note), true);
  // A separate object bound to the same recorder and member, so disconnect must match by equality
  // and not by address.
  IntCallback::ConstMemberFunctor<Recorder> same(&r, &Recorder::note);
  EXPECT_TRUE(signal.disconnect(&same));
  EXPECT_FALSE(signal.disconnect(&same));
  signal(1);
  EXPECT_TRUE(log.empty());
}

TEST(PropertySignals, OneOfEachKindFromAnyThread) {
  // Each thread writes its own element, and all are joined before the array is read, so the test
  // itself has no race.
  props::PropertySignal* seen[4] = {};
  std::thread t1([&] { seen[0] = &props::propertyAddSignal(); });
  std::thread t2([&] { seen[1] = &props::propertyAddSignal(); });
  std::thread t3([&] { seen[2] = &props::propertyRemoveSignal(); });
  t1.join();
  t2.join();
  t3.join();
  seen[3] = &props::propertyRemoveSignal();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[2], seen[3]);
  EXPECT_NE(seen[0], seen[2]);
  // Holds only while other cases leave no handler behind on this process-wide signal.
  EXPECT_EQ(seen[0]->size(), 0u);
  EXPECT_FALSE(seen[0]->isDisabled());
}

namespace {
struct PropertyWatcher {
  std::vector<std::string>* log;
  void added(props::PropertyProvider* provider, props::IProperty* property, const std::string& a,
             const std::string& b) const {
    // Null pointers are written as "-", so two nulls with "x" and "y" give "--xy" and show that
    // the arguments keep their order.
    log->push_back((provider ? "p" : "-") + std::string(property ? "q" : "-") + a + b);
  }
};
} // namespace

TEST(PropertySignals, PassTheirFourArgumentsOn) {
  std::vector<std::string> log;
  PropertyWatcher watcher{&log};
  using PropertyCallback =
      Callback4<props::PropertyProvider*, props::IProperty*, const std::string&, const std::string&>;
  PropertyCallback::ConstMemberFunctor<PropertyWatcher> handler(&watcher, &PropertyWatcher::added);
  props::propertyAddSignal().connect(&handler, false);
  props::propertyAddSignal()(nullptr, nullptr, "x", "y");
  // The signal outlives this test, and without this step it would keep a pointer to a handler on
  // the stack.
  props::propertyAddSignal().disconnect(&handler);
  EXPECT_EQ(log, std::vector<std::string>{"--xy"});
}
