/*
 * Plays a scripted interface test inside the running program. startIfAsked reads the script named
 * by an environment variable and hands its lines to a Driver, which takes them one at a time as
 * tab-separated steps. A step ends in stepDone, which logs it and queues the next one through the
 * event loop, or in fail, which drops the remaining steps and closes the window. Waiting is done
 * with timers, never by blocking, so the interface keeps working meanwhile. Steps find their
 * objects by objectName each time, because items may come and go between them. The log is where
 * results appear.
 */
#include "app/testhooks/InterfaceTestDriver.h"

#include "engine/foundation/util/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr int kPollMs = 50;
// Applies to a "wait" step that gives no time of its own.
constexpr int kDefaultWaitMs = 60000;

// Depth-first over QObject children and visual children, so that delegates
// of repeaters and the contents of popups are found too.
QObject* findNamed(QObject* root, const QString& name, QSet<QObject*>& seen) {
  // An item is often both a QObject child and a visual child, so it can be reached twice. The set
  // keeps the search from walking the same subtree again.
  if (!root || seen.contains(root))
    return nullptr;
  seen.insert(root);
  if (root->objectName() == name)
    return root;
  for (QObject* child : root->children())
    if (QObject* found = findNamed(child, name, seen))
      return found;
  // The visual children of an item may have another QObject parent, so the loop above does not
  // reach all of them.
  if (auto* item = qobject_cast<QQuickItem*>(root))
    for (QQuickItem* child : item->childItems())
      if (QObject* found = findNamed(child, name, seen))
        return found;
  return nullptr;
}

// Turns a value into the text that steps compare and log. An object gives its objectName, or its
// class name when it has none, and a null pointer gives "null", so a script can wait for a
// reference to be set.
QString describe(const QVariant& value) {
  if (value.canConvert<QObject*>() && value.userType() != QMetaType::QString) {
    QObject* object = value.value<QObject*>();
    if (!object)
      return QStringLiteral("null");
    return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                          : object->objectName();
  }
  if (value.userType() == QMetaType::QStringList)
    return value.toStringList().join(QLatin1Char('|'));
  // Other lists are reduced to their length: one with three entries reads as "3" and can be
  // compared with ">=".
  if (value.userType() == QMetaType::QVariantList)
    return QString::number(value.toList().size());
  if (value.canConvert<QQmlListReference>())
    return QString::number(value.value<QQmlListReference>().count());
  return value.toString();
}

// The text an item that draws text draws, as its text class holds it: a
// button's label keeps the text it was given as its "text" and draws it
// without the "&" it takes for a shortcut's mark.
QVariant drawnText(const QQuickItem* item) {
  // Climbs to the base class that draws, since the item itself is usually of a derived type.
  // Reading through that class's own property index passes by a "text" that a derived type
  // declares anew.
  for (const QMetaObject* type = item->metaObject(); type; type = type->superClass()) {
    const QByteArray name = type->className();
    if (name == "QQuickText" || name == "QQuickTextInput" || name == "QQuickTextEdit") {
      const int index = type->indexOfProperty("text");
      return index >= 0 ? type->property(index).read(item) : QVariant();
    }
  }
  return QVariant();
}

// What a person reads on the item and its visible descendants: the texts
// that items drawing text draw, not the controls' own "text" properties.
void collectTexts(const QQuickItem* item, QStringList& texts) {
  // Hiding an item hides what is below it, so the whole branch is left out.
  if (!item || !item->isVisible())
    return;
  const QVariant value = drawnText(item);
  // Blank lines are dropped, but a line that is kept retains its leading and trailing spaces.
  if (value.userType() == QMetaType::QString)
    for (const QString& line : value.toString().split(QLatin1Char('\n')))
      if (!line.trimmed().isEmpty())
        texts << line;
  for (const QQuickItem* child : item->childItems())
    collectTexts(child, texts);
}

// Works through the steps from the front of m_steps. It is a child of the viewer and the context
// object of its own timers, so when the viewer is destroyed, the callbacks still pending go with
// it.
class Driver : public QObject {
public:
  Driver(QQuickItem* viewer, QStringList steps) : QObject(viewer), m_viewer(viewer), m_steps(std::move(steps)) {
    // The first step waits for the event loop, so the caller can finish its work before anything
    // is clicked.
    QTimer::singleShot(0, this, [this] { next(); });
  }

private:
  QQuickWindow* window() const { return m_viewer ? m_viewer->window() : nullptr; }

  QObject* find(const QString& name) const {
    QQuickWindow* w = window();
    if (!w)
      return nullptr;
    // Both searches share one set: the second starts at the window to find objects outside the
    // content item and skips what the first has already seen.
    QSet<QObject*> seen;
    if (QObject* found = findNamed(w->contentItem(), name, seen))
      return found;
    return findNamed(w, name, seen);
  }

  // The value at "NAME.a.b"; false when an object on the way is missing.
  bool read(const QString& path, QVariant& value) const {
    // For "page.model.count" the object named page is looked up, its property "model" must hold an
    // object, and "count" is read from that one.
    const QStringList parts = path.split(QLatin1Char('.'));
    QObject* object = find(parts.front());
    if (!object)
      return false;
    // A name alone gives the object itself, so a step can ask whether it exists.
    if (parts.size() == 1) {
      value = QVariant::fromValue(object);
      return true;
    }
    for (int i = 1; i < parts.size(); ++i) {
      const QByteArray name = parts[i].toUtf8();
      const int index = object->metaObject()->indexOfProperty(name.constData());
      // A list property reads as its length.
      if (index >= 0 && QByteArray(object->metaObject()->property(index).typeName()).startsWith("QQmlListProperty<")) {
        value = QQmlListReference(object, name.constData()).count();
        continue;
      }
      // A property that does not exist gives an invalid value, which describe() turns into empty
      // text. The result is still true: only a missing object makes the read fail.
      value = object->property(name.constData());
      if (i + 1 < parts.size()) {
        object = value.value<QObject*>();
        if (!object)
          return false;
      }
    }
    return true;
  }

  // Equality and "contains" work on the text from describe(), so a boolean is compared with "true"
  // or "false". The two order operators compare numbers, where 12 is more than 9, and do not hold
  // when the value is no number.
  static bool compare(const QVariant& value, const QString& op, const QString& expected) {
    const QString text = describe(value);
    if (op == QLatin1String("=="))
      return text == expected;
    if (op == QLatin1String("!="))
      return text != expected;
    if (op == QLatin1String("contains"))
      return text.contains(expected);
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok)
      return false;
    if (op == QLatin1String(">="))
      return number >= expected.toDouble();
    if (op == QLatin1String("<="))
      return number <= expected.toDouble();
    return false;
  }

  void log(const QString& text) { LOG_INFO(0, "ui test: " << text.toStdString()); }

  // Emptying the steps makes sure that a next() still queued finds nothing to run, and m_done
  // keeps it from logging "done" a second time.
  void fail(const QString& why) {
    log(QStringLiteral("FAILED ") + m_current + QStringLiteral(": ") + why);
    m_steps.clear();
    m_done = true;
    log(QStringLiteral("done"));
    if (QQuickWindow* w = window())
      w->close();
  }

  void next() {
    if (m_steps.isEmpty()) {
      // next() can come here again after "done" was logged by fail() or a "close" step.
      if (!m_done) {
        m_done = true;
        log(QStringLiteral("done"));
      }
      return;
    }
    // Kept as written, since fail() quotes the step in its message.
    m_current = m_steps.takeFirst();
    const QString line = m_current.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
      next();
      return;
    }
    // Only tabs separate the fields, so names, values and paths may contain spaces.
    run(line.split(QLatin1Char('\t')));
  }

  void stepDone(const QString& what) {
    log(what);
    // Going through the event loop lets the program handle what the step set off, and keeps the
    // call stack from growing with the script.
    QTimer::singleShot(0, this, [this] { next(); });
  }

  // Each branch has to end in stepDone or fail, directly or through what it starts, or the script
  // stands still. A known command with too few fields falls through to "unknown step".
  void run(const QStringList& f) {
    const QString& command = f.front();
    if (command == QLatin1String("wait") && f.size() >= 4) {
      // The clock starts once per step and runs across all its polls. The fields wait,
      // page.visible, ==, true, 5000 give the condition five seconds.
      m_waitClock.start();
      m_waitMs = f.size() > 4 ? f[4].toInt() : kDefaultWaitMs;
      poll(f[1], f[2], f[3]);
    } else if (command == QLatin1String("if") && f.size() >= 5) {
      QVariant value;
      // An object that is not there counts as a condition that does not hold, not as a failure.
      const bool holds = read(f[1], value) && compare(value, f[2], f[3]);
      const int skip = holds ? 0 : f[4].toInt();
      // Whole script lines are removed, so blank lines and "#" lines count towards the number to
      // skip.
      for (int i = 0; i < skip && !m_steps.isEmpty(); ++i)
        m_steps.removeFirst();
      stepDone(holds ? QStringLiteral("if ") + f[1] + QStringLiteral(" holds")
                     : QStringLiteral("skipped ") + f[4] + QStringLiteral(" steps: ") + f[1] + QStringLiteral(" is ") +
                           describe(value));
    } else if (command == QLatin1String("set") && f.size() >= 3) {
      // Splits at the last dot: "a.b.c" writes property "c" of the object that "a.b" leads to.
      const int dot = f[1].lastIndexOf(QLatin1Char('.'));
      QVariant owner;
      if (dot < 0 || !read(f[1].left(dot), owner) || !owner.value<QObject*>())
        return fail(QStringLiteral("no object"));
      // setProperty also returns false for a name the class does not declare, so a misspelt
      // property ends the script here.
      if (!owner.value<QObject*>()->setProperty(f[1].mid(dot + 1).toUtf8().constData(), f[2]))
        return fail(QStringLiteral("property not written"));
      // The value stays out of the log: it may be a password.
      stepDone(QStringLiteral("set ") + f[1]);
    } else if (command == QLatin1String("call") && f.size() >= 2) {
      callStep(f);
    } else if (command == QLatin1String("click") && f.size() >= 2) {
      // A wrong name fails at once instead of after the frame. Only the name is passed on, and
      // clickItem looks the item up again, as it may be gone by then.
      if (!qobject_cast<QQuickItem*>(find(f[1])))
        return fail(QStringLiteral("no item"));
      // A person clicks what the window shows: a layout changed since the
      // last frame (a row just shown pushes its neighbours down) settles
      // before the next one is drawn, and only then is the item where the
      // click goes.
      afterNextFrame([this, name = f[1]] { clickItem(name); });
    } else if (command == QLatin1String("clickat") && f.size() >= 2 && window()) {
      // "centre" takes an offset from the middle of the window.
      const QPointF at = f[1] == QLatin1String("centre")
                             ? QPointF(window()->width() / 2 + f.value(2).toDouble(),
                                       window()->height() / 2 + f.value(3).toDouble())
                             : QPointF(f[1].toDouble(), f.value(2).toDouble());
      // No item is expected here, so the step does not check who took the press. In a window of
      // 800 x 600, "centre" with 20 and -10 gives 420,290.
      click(at);
      stepDone(QStringLiteral("clicked at ") + QString::number(at.x()) + QLatin1Char(',') + QString::number(at.y()));
    } else if (command == QLatin1String("where") && f.size() >= 2) {
      if (!qobject_cast<QQuickItem*>(find(f[1])))
        return fail(QStringLiteral("no item"));
      afterNextFrame([this, name = f[1]] { whereItem(name); });
    } else if (command == QLatin1String("type") && f.size() >= 3) {
      auto* item = qobject_cast<QQuickItem*>(find(f[1]));
      if (!item || !window())
        return fail(QStringLiteral("no item"));
      // The key events below are sent to the window, which passes them to the item with the active
      // focus.
      item->forceActiveFocus();
      for (const QChar c : f[2]) {
        // The key code is 0 and the character travels as the event's text. That is what text
        // inputs insert, but no particular key is reported.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window(), &release);
      }
      stepDone(QStringLiteral("typed into ") + f[1]);
    } else if (command == QLatin1String("log") && f.size() >= 2) {
      QVariant value;
      if (!read(f[1], value))
        return fail(QStringLiteral("no object"));
      stepDone(f[1] + QStringLiteral(" = ") + describe(value));
    } else if (command == QLatin1String("texts") && f.size() >= 2) {
      auto* item = qobject_cast<QQuickItem*>(find(f[1]));
      if (!item)
        return fail(QStringLiteral("no item"));
      QStringList texts;
      collectTexts(item, texts);
      for (const QString& text : texts)
        log(QStringLiteral("text: ") + text);
      stepDone(QStringLiteral("texts of ") + f[1]);
    } else if (command == QLatin1String("grab") && f.size() >= 2) {
      if (!window() || !window()->grabWindow().save(f[1], "PNG"))
        return fail(QStringLiteral("not grabbed"));
      stepDone(QStringLiteral("grabbed ") + f[1]);
    } else if (command == QLatin1String("sleep") && f.size() >= 2) {
      // The fields are captured by copy, because the list they come from is gone when the timer
      // fires.
      QTimer::singleShot(f[1].toInt(), this, [this, f] { stepDone(QStringLiteral("slept ") + f[1]); });
    } else if (command == QLatin1String("close")) {
      log(QStringLiteral("closing"));
      // The window's end may take this object with it before the next pass.
      bool last = true;
      for (const QString& rest : m_steps)
        last = last && rest.trimmed().isEmpty();
      if (last) {
        // Should next() run after all, this keeps it from logging "done" again.
        m_done = true;
        log(QStringLiteral("done"));
      }
      if (QQuickWindow* w = window())
        w->close();
      QTimer::singleShot(0, this, [this] { next(); });
    } else {
      fail(QStringLiteral("unknown step"));
    }
  }

  void poll(const QString& path, const QString& op, const QString& expected) {
    QVariant value;
    const bool found = read(path, value);
    // "gone" holds as soon as the object, or one on the way to the property, cannot be found. The
    // step still needs a fourth field, which is not compared.
    if (op == QLatin1String("gone") ? !found : found && compare(value, op, expected))
      return stepDone(QStringLiteral("waited ") + QString::number(m_waitClock.elapsed()) + QStringLiteral(" ms for ") +
                      path + QLatin1Char(' ') + op + QLatin1Char(' ') + expected);
    // Looked at only after the condition has failed once more, so a value that turns up at the
    // very last poll still counts.
    if (m_waitClock.elapsed() > m_waitMs)
      return fail(found ? QStringLiteral("last value ") + describe(value) : QStringLiteral("no object"));
    QTimer::singleShot(kPollMs, this, [this, path, op, expected] { poll(path, op, expected); });
  }

  void callStep(const QStringList& f) {
    const int dot = f[1].lastIndexOf(QLatin1Char('.'));
    QVariant owner;
    QObject* object = nullptr;
    if (dot >= 0 && read(f[1].left(dot), owner))
      object = owner.value<QObject*>();
    if (!object)
      return fail(QStringLiteral("no object"));
    const QByteArray method = f[1].mid(dot + 1).toUtf8();
    // The command and the method path take the first two fields; what follows are the arguments.
    const int arguments = f.size() - 2;
    if (arguments > 3)
      return fail(QStringLiteral("too many arguments"));
    // QML functions take and give QVariant; slots with text arguments take
    // QString.
    const QMetaObject* meta = object->metaObject();
    int index = -1;
    for (int i = 0; i < meta->methodCount() && index < 0; ++i) {
      const QMetaMethod m = meta->method(i);
      // The first method with this name and number of arguments is taken. Overloads that differ
      // only in their types are not told apart.
      if (m.name() == method && m.parameterCount() == arguments)
        index = i;
    }
    if (index < 0)
      return fail(QStringLiteral("no such method"));
    const QMetaMethod m = meta->method(index);
    // `args` merely points into these values, so they have to stay in place until the call has
    // returned.
    QVariant values[3];
    QGenericArgument args[3];
    for (int i = 0; i < arguments; ++i) {
      values[i] = f[2 + i];
      // Fields arrive as text and are converted to the declared type, "5" to an int for example. A
      // QVariant parameter receives the text itself.
      if (m.parameterType(i) != QMetaType::QVariant && !values[i].convert(m.parameterType(i)))
        return fail(QStringLiteral("argument not converted"));
      args[i] = m.parameterType(i) == QMetaType::QVariant ? QGenericArgument("QVariant", &values[i])
                                                            : QGenericArgument(m.parameterTypes()[i].constData(),
                                                                               values[i].constData());
    }
    QVariant result;
    bool ok = false;
    if (m.returnType() == QMetaType::QVariant) {
      // A direct call finishes before invoke returns, so the result can be read right after it.
      // Places in `args` that were not filled are empty and count as not given.
      ok = m.invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QVariant, result), args[0], args[1], args[2]);
    } else if (m.returnType() == QMetaType::Void) {
      ok = m.invoke(object, Qt::DirectConnection, args[0], args[1], args[2]);
    } else {
      // Makes room for a default value of the return type, into which the call then writes.
      result = QVariant(m.returnType(), nullptr);
      ok = m.invoke(object, Qt::DirectConnection,
                    QGenericReturnArgument(m.typeName(), result.data()), args[0], args[1], args[2]);
    }
    if (!ok)
      return fail(QStringLiteral("call failed"));
    stepDone(QStringLiteral("called ") + f[1] + QStringLiteral(" -> ") + describe(result));
  }

  // Where a person sees the item: its middle in the window.
  void whereItem(const QString& name) {
    auto* item = qobject_cast<QQuickItem*>(find(name));
    if (!item || !item->isVisible())
      return fail(QStringLiteral("not visible"));
    // Has to come before the position is computed, since scrolling moves the item within the
    // window.
    scrollIntoView(item);
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    stepDone(QStringLiteral("where ") + name + QLatin1Char(' ') + QString::number(qRound(at.x())) + QLatin1Char(',') +
             QString::number(qRound(at.y())));
  }

  void clickItem(const QString& name) {
    auto* item = qobject_cast<QQuickItem*>(find(name));
    if (!item)
      return fail(QStringLiteral("no item"));
    // A disabled item would not react to the press, so the step fails with the reason rather than
    // seem to have worked.
    if (!item->isVisible() || !item->isEnabled())
      return fail(QStringLiteral("not visible or not enabled"));
    scrollIntoView(item);
    // A press that another item took (one on top, or a stack view in a
    // transition, which swallows presses) would pass unnoticed.
    QString taker;
    if (!click(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)), item, &taker))
      return fail(QStringLiteral("the press did not reach it (taken by ") + taker + QLatin1Char(')'));
    stepDone(QStringLiteral("clicked ") + name);
  }

  // Runs `then` once the window has laid out its items for a new frame
  // (its items are polished before afterAnimating), or after a second
  // when no frame comes.
  void afterNextFrame(std::function<void()> then) {
    QQuickWindow* w = window();
    // Without a window no frame will come. `then` runs at once, finds no item and fails the step
    // instead of leaving it waiting.
    if (!w)
      return then();
    // The frame and the timer below both hold this function. Whichever comes first moves it out
    // and leaves it empty, so the step cannot run twice.
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    auto frame = std::make_shared<QMetaObject::Connection>();
    const auto go = [once, frame] {
      QObject::disconnect(*frame);
      if (*once) {
        // Moved into a local first, so the shared copy is already empty while the step runs.
        const std::function<void()> run = std::move(*once);
        *once = nullptr;
        run();
      }
    };
    *frame = connect(w, &QQuickWindow::afterAnimating, this, [this, go] { QTimer::singleShot(0, this, go); });
    QTimer::singleShot(1000, this, go);
    // A window in which nothing changes draws no frames, so one is requested.
    w->update();
  }

  // Scrolls the nearest flickable around the item so that the item shows,
  // as a user would before clicking it.
  static void scrollIntoView(QQuickItem* item) {
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (!up->inherits("QQuickFlickable"))
        continue;
      // Measured from the upper edge of the flickable, so a negative value means that the item
      // begins above the part shown.
      const double top = item->mapToItem(up, QPointF(0, 0)).y();
      if (top < 0 || top + item->height() > up->height()) {
        const double contentY = up->property("contentY").toDouble();
        // Puts the item in the middle. With a view 400 high, an item 40 high at 500 and contentY
        // 0, the new contentY is 0 + 500 - 180 = 320, which leaves the item at 180. The lower
        // bound of 0 keeps it from scrolling past the start.
        up->setProperty("contentY", std::max(0.0, contentY + top - (up->height() - item->height()) / 2));
      }
      // Only the nearest flickable is moved, even if it lies inside another.
      return;
    }
  }

  // With `expected`: false when the press went to neither it nor one of
  // its children; `taker` then names the item that took it.
  bool click(const QPointF& at, const QQuickItem* expected = nullptr, QString* taker = nullptr) {
    QQuickWindow* w = window();
    if (!w)
      return false;
    const QPointF global = w->mapToGlobal(at.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Sent to the window rather than to the item, so Qt Quick itself decides who is hit, as with a
    // real press.
    QCoreApplication::sendEvent(w, &press);
    // Has to be read between press and release, because the release ends the grab.
    const QQuickItem* grabber = w->mouseGrabberItem();
    // A control often leaves the mouse to an item inside it, so a descendant counts as reached
    // too.
    const bool reached = !expected || grabber == expected || expected->isAncestorOf(grabber);
    if (!reached && taker)
      *taker = !grabber ? QStringLiteral("nothing")
               : grabber->objectName().isEmpty() ? QString::fromLatin1(grabber->metaObject()->className())
                                                 : grabber->objectName();
    // Sent even when the press went elsewhere, so no item is left in the pressed state.
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
    return reached;
  }

  // Becomes null when the viewer is destroyed, which window() and, through it, find() rely on.
  QPointer<QQuickItem> m_viewer;
  QStringList m_steps;
  QString m_current;
  QElapsedTimer m_waitClock;
  int m_waitMs = kDefaultWaitMs;
  bool m_done = false;
};

} // namespace

void interface_test_driver::startIfAsked(QQuickItem* viewer) {
  const QString path = qEnvironmentVariable("KORVANE_TEST_UI_SCRIPT");
  // Without the variable the program starts as usual and no Driver is made.
  if (path.isEmpty() || !viewer)
    return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    // The program goes on without a script, so the log has this error but no "done" line.
    LOG_ERROR("ui test: script '" << path.toStdString() << "' not readable");
    return;
  }
  // Not kept here: the viewer becomes its parent and deletes it.
  new Driver(viewer, QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
}
