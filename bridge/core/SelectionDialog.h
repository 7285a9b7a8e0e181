#pragma once
// Lets a QML page ask the user to pick several objects of a list in a
// native widget dialog with one check box per object ("SelectionDialog").
// The page's own QML declaration implements process(object), which returns
// { name: <text>, selected: <bool> } for one object; objects for which it
// returns no map are left out. The picked objects come back in `selection`
// on accepted(); a rejection keeps the previous selection.
//
// Threads: the GUI thread only; the dialog is shown, not exec()'d, so the
// event loop and the pages keep running while it is open.

#include "bridge/core/WrapContainer.h"

#include <QDialog>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QVariant>

#include <vector>

class QListWidget;
class QWidget;

namespace qmlbridge {

namespace detail {
class SelectionDialogImpl;
}

class SelectionDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(Qt::WindowModality modality READ modality WRITE setModality NOTIFY modalityChanged)
  Q_PROPERTY(QVariant model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(QString property READ property WRITE setProperty NOTIFY propertyChanged)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
  Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
  Q_PROPERTY(QQmlListProperty<QObject> selection READ selection NOTIFY selectionChanged)
public:
  struct Entry {
    QObject* object;
    QString name;
    bool selected;
  };

  explicit SelectionDialog(QObject* parent = nullptr);
  ~SelectionDialog() override;

  Qt::WindowModality modality() const { return m_modality; }
  void setModality(Qt::WindowModality modality);
  QVariant model() const { return m_model; }
  void setModel(const QVariant& model);
  QString property() const { return m_property; }
  void setProperty(const QString& property);
  QString title() const { return m_title; }
  void setTitle(const QString& title);
  QString description() const { return m_description; }
  void setDescription(const QString& description);
  bool visible() const { return m_dialog != nullptr; }
  void setVisible(bool visible);
  QQmlListProperty<QObject> selection() { return m_selection.readOnlyProperty(); }
  const std::vector<QObject*>& selectedObjects() const { return m_selection.items; }

  bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
  void open();
  void close();

signals:
  void modalityChanged();
  void modelChanged();
  void propertyChanged();
  void titleChanged();
  void descriptionChanged();
  void visibleChanged();
  void selectionChanged();
  void accepted();
  void rejected();

protected:
  // The row of one object, from the QML function process(); a null object
  // leaves the row out.
  virtual Entry processObject(QObject* object);

private slots:
  void processAccepted();

private:
  std::vector<Entry> buildEntries();

  QWidget* m_parentWidget = nullptr;
  detail::SelectionDialogImpl* m_dialog = nullptr;
  Qt::WindowModality m_modality = Qt::WindowModal;
  QVariant m_model;
  QString m_property;
  QString m_title;
  QString m_description;
  WrapContainer<std::vector<QObject*>> m_selection;
};

namespace detail {

// The widget dialog: an optional description, the list of check boxes, and
// "OK" and "Abbrechen".
class SelectionDialogImpl : public QDialog {
  Q_OBJECT
public:
  SelectionDialogImpl(const QString& title, const QString& description,
                      const std::vector<SelectionDialog::Entry>& entries, QWidget* parent);

  QListWidget* list() const { return m_list; }
  const std::vector<QObject*>& selectedObjects() const { return m_selected; }

public slots:
  void accept() override;

private:
  std::vector<SelectionDialog::Entry> m_entries;
  QListWidget* m_list;
  std::vector<QObject*> m_selected;
};

} // namespace detail

} // namespace qmlbridge
