// Bursts of triggers and property changes within one pass of the event loop
// collapse into one handler call or one changed() signal in the next pass.

#include "bridge/core/DelayedCall.h"
#include "bridge/core/PropertyChangeJunction.h"
#include "tests/support/bridge/EventLoop.h"

#include <QEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using qmlbridge::DelayedCall;
using qmlbridge::PropertyChangeJunction;

namespace {

// Both properties share one getter, setter and member, but only "enabled" names a NOTIFY signal. A
// write therefore changes "silent" as well, while a watcher of "silent" has nothing to connect to.
class Watched : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(bool silent READ enabled WRITE setEnabled)
public:
  bool enabled() const { return m_enabled; }
  void setEnabled(bool enabled) {
    // Writing the value already held emits nothing, so a test gets one enabledChanged() from
    // setEnabled(true) on a fresh object and none from repeating it.
    if (m_enabled == enabled)
      return;
    m_enabled = enabled;
    emit enabledChanged();
  }
signals:
  void enabledChanged();

private:
  bool m_enabled = false;
};

// Everything the posted calls of one pass do, done.
void finishPass() {
  // More than one round, so that work posted while a call is being delivered can run too. A wrong
  // second run would then show up in the counts the tests compare.
  for (int i = 0; i < 3; ++i)
    bridgetest::processEvents();
}

// Takes the first argument of each recorded emission, in order. It fits executed(), which carries
// the number of triggers answered; a signal without arguments would break at(0).
std::vector<int> counts(const QSignalSpy& spy) {
  std::vector<int> out;
  for (const QList<QVariant>& arguments : spy)
    out.push_back(arguments.at(0).toInt());
  return out;
}

} // namespace

TEST(DelayedCall, RunsTheHandlerOnceForTheTriggersOfOnePass) {
  DelayedCall call;
  int runs = 0;
  call.setHandler([&runs] { ++runs; });
  QSignalSpy executed(&call, &DelayedCall::executed);
  call.trigger();
  call.trigger();
  call.trigger();
  EXPECT_EQ(runs, 0) << "nothing runs before the event loop does";
  finishPass();
  EXPECT_EQ(runs, 1);
  // One emission carrying 3: the triggers are merged into one run, but their number is kept.
  EXPECT_EQ(counts(executed), std::vector<int>{3});

  // A later pass is a new burst.
  call.trigger();
  finishPass();
  EXPECT_EQ(runs, 2);
  // The count starts again after each run, so the second burst reports 1 and not 4.
  EXPECT_EQ(counts(executed), (std::vector<int>{3, 1}));
}

TEST(DelayedCall, CountsATriggerFromInsideTheHandlerWithoutASecondRun) {
  DelayedCall call;
  int runs = 0;
  call.setHandler([&] {
    if (++runs == 1)
      call.trigger();
  });
  QSignalSpy executed(&call, &DelayedCall::executed);
  call.trigger();
  finishPass();
  EXPECT_EQ(runs, 1);
  // One trigger from outside and one from the handler make 2. The number reported thus includes
  // triggers that arrive while the handler runs.
  EXPECT_EQ(counts(executed), std::vector<int>{2});
}

// Counts the posted calls an object receives.
class PostedCalls : public QObject {
public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    // Qt delivers a queued call as a MetaCall event, so the comparison adds 1 for such an event
    // and 0 for others.
    count += event->type() == QEvent::MetaCall;
    // False lets the event go on to the object. True would swallow the posted call, and the
    // handler would not run.
    return false;
  }
};

TEST(DelayedCall, PostsOneCallForABurstAndAgainAfterIt) {
  DelayedCall call;
  PostedCalls posted;
  call.installEventFilter(&posted);
  int runs = 0;
  call.setHandler([&] {
    // A trigger from inside the handler is answered by it, posting nothing.
    if (++runs == 1)
      call.trigger();
  });
  // All the triggers come before the event loop turns, so a call posted per trigger would show as
  // 100000 events instead of 1.
  for (int i = 0; i < 100000; ++i)
    call.trigger();
  finishPass();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(posted.count, 1);
  call.trigger();
  call.trigger();
  finishPass();
  EXPECT_EQ(runs, 2);
  // The second burst adds exactly one event, 1 + 1 = 2: after a run the next trigger has to post
  // again, or the object would stay silent.
  EXPECT_EQ(posted.count, 2);
}

TEST(DelayedCall, SignalsOncePerBurstWithoutHandler) {
  DelayedCall call;
  QSignalSpy executed(&call, &DelayedCall::executed);
  call.trigger();
  call.trigger();
  finishPass();
  // The signal does not depend on a handler being set.
  EXPECT_EQ(counts(executed), std::vector<int>{2});
}

TEST(PropertyChangeJunction, AddedObjectsGiveOneChangePerPassWhenDelayedAndOneEachOtherwise) {
  struct Case {
    bool delayed;
    int expected;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 5}}) {
    PropertyChangeJunction junction("enabled");
    junction.setDelayed(c.delayed);
    // The spy has to be there before the first add(), because an undelayed junction emits from
    // within add().
    QSignalSpy changed(&junction, &PropertyChangeJunction::changed);
    // The pointers keep each object at a fixed address while the vector grows. Declared after the
    // junction, the objects are also destroyed before it.
    std::vector<std::unique_ptr<Watched>> objects;
    for (int i = 0; i < 5; ++i) {
      objects.push_back(std::make_unique<Watched>());
      junction.add(objects.back().get());
    }
    finishPass();
    EXPECT_EQ(changed.count(), c.expected) << "delayed " << c.delayed;
  }
}

TEST(PropertyChangeJunction, ChangesOnSeveralObjectsInOnePassGiveOneSignal) {
  PropertyChangeJunction junction("enabled");
  EXPECT_TRUE(junction.delayed());
  EXPECT_EQ(junction.propertyName(), "enabled");
  Watched a, b;
  junction.add(&a);
  junction.add(&b);
  // Adding an object counts as a change by itself. This pass lets that signal go out before the
  // spy exists, so the spy sees only the two writes below.
  finishPass();
  QSignalSpy changed(&junction, &PropertyChangeJunction::changed);
  a.setEnabled(true);
  b.setEnabled(true);
  EXPECT_EQ(changed.count(), 0);
  finishPass();
  EXPECT_EQ(changed.count(), 1);
}

TEST(PropertyChangeJunction, CountsAnObjectItCannotWatchButSeesNoLaterChange) {
  // "missing" is no property of Watched, and "silent" is one without a NOTIFY signal.
  for (const char* name : {"missing", "silent"}) {
    PropertyChangeJunction junction(name);
    QSignalSpy changed(&junction, &PropertyChangeJunction::changed);
    Watched object;
    junction.add(&object);
    finishPass();
    EXPECT_EQ(changed.count(), 1) << name;
    // This does change the value of "silent", yet the count stays at the 1 that came from add().
    object.setEnabled(true);
    finishPass();
    EXPECT_EQ(changed.count(), 1) << name;
  }
}

TEST(PropertyChangeJunction, SwitchingDelayOffKeepsAPendingSignalAndSaysSoOnce) {
  PropertyChangeJunction junction("enabled");
  QSignalSpy delayedChanged(&junction, &PropertyChangeJunction::delayedChanged);
  QSignalSpy changed(&junction, &PropertyChangeJunction::changed);
  Watched object;
  junction.add(&object);
  junction.setDelayed(false);
  // The delay is already off, so this second call must not emit delayedChanged().
  junction.setDelayed(false);
  EXPECT_EQ(delayedChanged.count(), 1);
  EXPECT_EQ(changed.count(), 0);
  finishPass();
  EXPECT_EQ(changed.count(), 1) << "the posted signal still comes";
  object.setEnabled(true);
  // Checked without a finishPass() in between: the write itself has to emit.
  EXPECT_EQ(changed.count(), 2) << "undelayed: at once";
}

TEST(PropertyChangeJunction, StopsWatchingAnObjectThatIsDestroyed) {
  PropertyChangeJunction junction("enabled");
  junction.setDelayed(false);
  QSignalSpy changed(&junction, &PropertyChangeJunction::changed);
  {
    Watched object;
    junction.add(&object);
    object.setEnabled(true);
  }
  // One signal from add() and one from the write. The destruction at the end of the block adds no
  // third.
  EXPECT_EQ(changed.count(), 2);
}

#include "DeferredCallTest.moc"
