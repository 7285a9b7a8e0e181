#pragma once
// A copy of one mouse, wheel, hover or key event that reached the viewer,
// kept until the render thread has found the terrain under it and the
// input dispatchers have seen it. Only `accepted` changes after creation.
//
// Threads: created on the GUI thread, read by the render thread only for its
// position, delivered on the GUI thread.

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QString>

class StoredEvent : public QObject {
  Q_OBJECT
  Q_PROPERTY(int type READ type CONSTANT)
  Q_PROPERTY(int button READ button CONSTANT)
  Q_PROPERTY(int buttons READ buttons CONSTANT)
  Q_PROPERTY(int modifiers READ modifiers CONSTANT)
  Q_PROPERTY(QPoint position READ position CONSTANT)
  Q_PROPERTY(QPoint angleDelta READ angleDelta CONSTANT)
  Q_PROPERTY(int key READ key CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(bool accepted READ accepted WRITE setAccepted NOTIFY acceptedChanged)

public:
  struct Fields {
    QEvent::Type type = QEvent::None;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QPoint position{-1, -1};
    QPoint angleDelta{0, 0};
    int key = 0;
    QString text;
  };

  // For QML's type registration only.
  explicit StoredEvent(QObject* parent = nullptr);
  StoredEvent(const Fields& fields, QObject* parent);

  // The copy of a mouse, wheel, hover or key event with positions rounded to
  // whole pixels; null for any other event.
  static StoredEvent* fromEvent(const QEvent* event, QObject* parent);

  int type() const { return m_fields.type; }
  int button() const { return int(m_fields.button); }
  int buttons() const { return int(m_fields.buttons); }
  int modifiers() const { return int(m_fields.modifiers); }
  QPoint position() const { return m_fields.position; }
  QPoint angleDelta() const { return m_fields.angleDelta; }
  int key() const { return m_fields.key; }
  QString text() const { return m_fields.text; }
  bool accepted() const { return m_accepted; }
  void setAccepted(bool accepted);

  // Inside the item: a key event's (-1, -1) is not.
  bool hasPosition() const { return m_fields.position.x() >= 0 && m_fields.position.y() >= 0; }

public slots:
  void accept() { setAccepted(true); }
  void consume() { setAccepted(true); }
  void ignore() { setAccepted(false); }

signals:
  void acceptedChanged();

private:
  const Fields m_fields;
  bool m_accepted = false;
};
