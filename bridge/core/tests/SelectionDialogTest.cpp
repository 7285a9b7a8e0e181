// The selection dialog as a QML page declares it, with process() in QML:
// the rows it shows for the kinds of model, checking and accepting,
// cancelling, and opening twice. Run offscreen and, as a separate test,
// on the X display.

#include "bridge/core/SelectionDialog.h"
#include "tests/support/bridge/EventLoop.h"
#include "tests/support/bridge/QmlTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qmlbridge::SelectionDialog;

namespace {

// Builds the dialog from QML text for each test, so process() runs as a script function called
// from C++. holder owns the dialog and is declared after engine and objects; members are destroyed
// in reverse order, so the dialog goes before the objects in its model and before its engine.
class SelectionDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The objectName alone decides what process() answers: "a" gives an unselected row, "b" a
    // selected one, "c" a map without the selected key, and "skip" a string instead of a map.
    for (const char* name : {"a", "b", "c", "skip"}) {
      objects.push_back(std::make_unique<QObject>());
      objects.back()->setObjectName(name);
    }
    auto made = bridgetest::createQml(engine, "SelectionDialog {\n"
                                              "  function process(o) {\n"
                                              "    if (o.objectName === 'skip') return 'not a map'\n"
                                              "    if (o.objectName === 'c') return { name: 'C' }\n"
                                              "    return { name: o.objectName.toUpperCase(), selected: o.objectName === 'b' }\n"
                                              "  }\n"
                                              "}\n");
    // A fatal failure in SetUp() keeps the test body from running, so no test dereferences a null
    // dialog. The QML errors are printed because they are the only hint at a mistake in the text
    // above.
    ASSERT_TRUE(made.object) << made.errors.toStdString();
    holder = std::move(made.object);
    dialog = qobject_cast<SelectionDialog*>(holder.get());
    ASSERT_NE(dialog, nullptr);
  }
  // Indices follow the order of SetUp(): 0 is "a", 1 "b", 2 "c", 3 "skip". The list holds plain
  // pointers, and the fixture keeps the objects.
  QVariant listOf(const std::vector<int>& indices) {
    QVariantList list;
    for (int i : indices)
      list.append(QVariant::fromValue(objects[i].get()));
    return list;
  }
  // The open dialog, found among the windows as a person sees it: the one
  // shown; closed ones linger hidden until deleted.
  static QDialog* shown() {
    QDialog* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<qmlbridge::detail::SelectionDialogImpl*>(window); d && d->isVisible()) {
        // EXPECT and not ASSERT, since gtest's fatal assertions need a function returning void.
        EXPECT_EQ(found, nullptr) << "one dialog at a time";
        found = d;
      }
    EXPECT_NE(found, nullptr);
    return found;
  }
  // Looks the window up anew at each call, so a list belonging to a closed dialog is not used
  // again. A dialog must be open: the result of shown() is dereferenced here and in click().
  QListWidget* list() const { return shown()->findChild<QListWidget*>(); }
  // Puts text and check state into one string, such as "B [x]", so a single comparison covers row
  // order, names and ticks.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int i = 0; i < list()->count(); ++i)
      out.push_back(list()->item(i)->text().toStdString() +
                    (list()->item(i)->checkState() == Qt::Checked ? " [x]" : " [ ]"));
    return out;
  }
  // Finds the button by its objectName, "ok" or "cancel". click() emits directly, so slots
  // connected directly have run when it returns.
  void click(const char* button) { shown()->findChild<QPushButton*>(button)->click(); }

  QQmlEngine engine;
  std::vector<std::unique_ptr<QObject>> objects;
  std::unique_ptr<QObject> holder;
  SelectionDialog* dialog = nullptr;
};

} // namespace

TEST_F(SelectionDialogTest, ShowsOneRowPerObjectThatProcessDescribes) {
  dialog->setModel(listOf({0, 1, 2, 3}));
  dialog->setTitle("Export");
  dialog->setDescription("Choose the tracks");
  dialog->open();
  ASSERT_TRUE(dialog->visible());
  EXPECT_EQ(shown()->windowTitle(), "Export");
  // Four objects give three rows. "C" is unticked because a map without the selected key counts as
  // not selected.
  EXPECT_EQ(rows(), (std::vector<std::string>{"A [ ]", "B [x]", "C [ ]"})) << "'skip' returned no map";
  dialog->close();
  EXPECT_FALSE(dialog->visible());

  // One object.
  dialog->setModel(QVariant::fromValue(objects[1].get()));
  dialog->open();
  EXPECT_EQ(rows(), (std::vector<std::string>{"B [x]"}));
  dialog->close();

  // Neither object nor list: an empty dialog.
  dialog->setModel(QVariant(42));
  dialog->open();
  // The dialog does open for a model of 42: list() goes through shown(), which reports a failure
  // when no dialog is visible.
  EXPECT_EQ(list()->count(), 0);
  dialog->close();
}

TEST_F(SelectionDialogTest, AcceptingSetsTheSelectionThenSaysAccepted) {
  dialog->setModel(listOf({0, 1, 2}));
  // Both signals write to one vector, which shows their order; two separate spies would show only
  // their counts.
  std::vector<std::string> order;
  QObject::connect(dialog, &SelectionDialog::selectionChanged, [&] { order.push_back("selectionChanged"); });
  QObject::connect(dialog, &SelectionDialog::accepted, [&] { order.push_back("accepted"); });
  QSignalSpy visible(dialog, &SelectionDialog::visibleChanged);

  dialog->setVisible(true);
  dialog->setVisible(true); // one dialog
  EXPECT_EQ(visible.count(), 1);
  // Each row is turned away from what process() proposed (a off, b on, c off), so the result below
  // can only come from the ticks in the list.
  list()->item(0)->setCheckState(Qt::Checked);
  list()->item(1)->setCheckState(Qt::Unchecked);
  list()->item(2)->setCheckState(Qt::Checked);
  click("ok");
  EXPECT_EQ(order, (std::vector<std::string>{"selectionChanged", "accepted"}));
  EXPECT_EQ(dialog->selectedObjects(), (std::vector<QObject*>{objects[0].get(), objects[2].get()}));
  // count is a function pointer inside the list property and takes that property as its argument,
  // the way the QML engine calls it.
  QQmlListProperty<QObject> selection = dialog->selection();
  EXPECT_EQ(selection.count(&selection), 2);
  // Waited for and not read once, so the test does not demand that the dialog is already closed
  // when click() returns. The second visibleChanged is the closing.
  BRIDGE_TRY_EQ(dialog->visible(), false);
  EXPECT_EQ(visible.count(), 2);

  // Cancelling keeps the selection.
  QSignalSpy rejected(dialog, &SelectionDialog::rejected);
  dialog->open();
  list()->item(0)->setCheckState(Qt::Unchecked);
  click("cancel");
  EXPECT_EQ(rejected.count(), 1);
  BRIDGE_TRY_EQ(dialog->visible(), false);
  EXPECT_EQ(dialog->selectedObjects().size(), 2u);

  // Accepting with nothing checked: an empty selection, still announced.
  order.clear();
  dialog->open();
  // Every row is cleared because some may open ticked, "B" for one, which process() marks as
  // selected.
  for (int i = 0; i < list()->count(); ++i)
    list()->item(i)->setCheckState(Qt::Unchecked);
  click("ok");
  EXPECT_EQ(order, (std::vector<std::string>{"selectionChanged", "accepted"}));
  EXPECT_TRUE(dialog->selectedObjects().empty());
}

TEST_F(SelectionDialogTest, ModalityAppliesAtTheNextOpening) {
  dialog->setModel(listOf({0}));
  dialog->open();
  EXPECT_EQ(shown()->windowModality(), Qt::WindowModal);
  dialog->setModality(Qt::ApplicationModal);
  // The open window keeps the modality it was opened with; the new value shows only after close()
  // and open().
  EXPECT_EQ(shown()->windowModality(), Qt::WindowModal);
  dialog->close();
  dialog->open();
  EXPECT_EQ(shown()->windowModality(), Qt::ApplicationModal);
  dialog->close();
}
