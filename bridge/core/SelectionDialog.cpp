/*
 * Shows the rows built from a model in a check-box dialog and hands the ticked objects back to
 * QML. Opening asks process() about each object and copies the answers into a new widget dialog;
 * OK collects the ticked rows, and processAccepted stores them before accepted() goes out. A
 * non-null m_dialog is the whole visible state. When the dialog hides itself, the event filter
 * queues close(), which drops the pointer and deletes the widget later.
 */
#include "bridge/core/SelectionDialog.h"

#include "bridge/core/QmlBridge.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmlbridge {

SelectionDialog::SelectionDialog(QObject* parent) : QObject(parent), m_selection(this) {
  m_selection.changed = [this] { emit selectionChanged(); };
}

// deleteLater keeps the widgets alive until the event loop runs, so this may run inside one of the
// dialog's own signals. m_parentWidget has no parent that would delete it.
SelectionDialog::~SelectionDialog() {
  if (m_dialog)
    m_dialog->deleteLater();
  if (m_parentWidget)
    m_parentWidget->deleteLater();
}


void SelectionDialog::setModality(Qt::WindowModality modality) {
  if (modality == m_modality)
    return;
  m_modality = modality;
  emit modalityChanged();
}

void SelectionDialog::setModel(const QVariant& model) {
  if (model == m_model)
    return;
  m_model = model;
  emit modelChanged();
}

void SelectionDialog::setProperty(const QString& property) {
  if (property == m_property)
    return;
  m_property = property;
  emit propertyChanged();
}

void SelectionDialog::setTitle(const QString& title) {
  if (title == m_title)
    return;
  m_title = title;
  emit titleChanged();
}

void SelectionDialog::setDescription(const QString& description) {
  if (description == m_description)
    return;
  m_description = description;
  emit descriptionChanged();
}

void SelectionDialog::setVisible(bool visible) {
  if (visible)
    open();
  else
    close();
}

void SelectionDialog::open() {
  if (m_dialog)
    return;
  if (!m_parentWidget)
    m_parentWidget = new QWidget();
  // Title, description, rows and modality are taken once here; later changes to the properties
  // show at the next opening.
  m_dialog = new detail::SelectionDialogImpl(m_title, m_description, buildEntries(), m_parentWidget);
  m_dialog->installEventFilter(this);
  connect(m_dialog, &QDialog::accepted, this, &SelectionDialog::processAccepted);
  connect(m_dialog, &QDialog::rejected, this, &SelectionDialog::rejected);
  m_dialog->setWindowModality(m_modality);
  m_dialog->show();
  emit visibleChanged();
}

void SelectionDialog::close() {
  if (!m_dialog)
    return;
  // The pointer is cleared and the filter removed before hide(), so this Hide event queues no
  // second close and visible already reads false.
  detail::SelectionDialogImpl* dialog = m_dialog;
  m_dialog = nullptr;
  dialog->removeEventFilter(this);
  dialog->hide();
  dialog->deleteLater();
  emit visibleChanged();
}

bool SelectionDialog::eventFilter(QObject* watched, QEvent* event) {
  // The dialog hides itself before it emits accepted or rejected, so the
  // queued close runs after processAccepted has read the choice.
  if (event->type() == QEvent::Hide)
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
  return QObject::eventFilter(watched, event);
}

// One row per object that processObject accepts, in model order. With A selected, B not selected
// and C giving no map, the rows are A ticked and B unticked, and OK at once selects just A.
std::vector<SelectionDialog::Entry> SelectionDialog::buildEntries() {
  std::vector<Entry> entries;
  for (QObject* object : QmlBridge::unpackVariant<QObject*>(m_model, m_property)) {
    const Entry entry = processObject(object);
    if (entry.object)
      entries.push_back(entry);
  }
  return entries;
}

SelectionDialog::Entry SelectionDialog::processObject(QObject* object) {
  QVariant result;
  // A function declared in QML takes and returns QVariant, so the call must use these types to
  // find it. Without a process() function the call fails and the row is left out.
  const bool called = QMetaObject::invokeMethod(this, "process", Qt::DirectConnection, Q_RETURN_ARG(QVariant, result),
                                                Q_ARG(QVariant, QVariant::fromValue(object)));
  // A JS object comes back as a QJSValue; converting gives its map.
  if (called && result.canConvert<QVariantMap>()) {
    const QVariantMap map = result.toMap();
    return {object, map.value(QStringLiteral("name")).toString(), map.value(QStringLiteral("selected")).toBool()};
  }
  return {nullptr, QStringLiteral("unknown"), false};
}

void SelectionDialog::processAccepted() {
  if (!m_dialog)
    return;
  // The selection is replaced whole, even by an empty one, and announced first, so a handler of
  // accepted() already reads the new objects.
  m_selection.items = m_dialog->selectedObjects();
  if (m_selection.changed)
    m_selection.changed();
  emit accepted();
}

namespace detail {

SelectionDialogImpl::SelectionDialogImpl(const QString& title, const QString& description,
                                         const std::vector<SelectionDialog::Entry>& entries, QWidget* parent)
    : QDialog(parent), m_entries(entries), m_list(new QListWidget(this)) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  if (!description.isEmpty())
    layout->addWidget(new QLabel(description, this));
  layout->addWidget(m_list);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  ok->setObjectName(QStringLiteral("ok"));
  cancel->setObjectName(QStringLiteral("cancel"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // accept() is virtual, so this connection runs the override below, which collects the rows.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  for (const SelectionDialog::Entry& entry : m_entries) {
    auto* item = new QListWidgetItem(entry.name, m_list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // An item shows a check box only once it has check state data, so unticked rows need it too.
    item->setData(Qt::CheckStateRole, entry.selected ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, QVariant::fromValue(entry.object));
  }
}

void SelectionDialogImpl::accept() {
  m_selected.clear();
  for (int row = 0; row < m_list->count(); ++row) {
    const QListWidgetItem* item = m_list->item(row);
    if (item->data(Qt::CheckStateRole).toInt() != Qt::Checked)
      continue;
    if (QObject* object = item->data(Qt::UserRole).value<QObject*>())
      m_selected.push_back(object);
  }
  // Must come last: the base call emits accepted, whose handler reads m_selected.
  QDialog::accept();
}

} // namespace detail

} // namespace qmlbridge
