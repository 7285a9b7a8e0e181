#pragma once
// Watches one named property on any number of objects and says "something
// changed" with one changed() signal; in delayed mode all changes of one
// pass of the event loop give one signal in the next pass.
//
// Threads: the thread the object lives in, only.

#include <QObject>
#include <QString>

namespace qmlbridge {

class PropertyChangeJunction : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool delayed READ delayed WRITE setDelayed NOTIFY delayedChanged)
  Q_PROPERTY(QString propertyName READ propertyName CONSTANT)
public:
  PropertyChangeJunction(const QString& propertyName, QObject* parent = nullptr);

  bool delayed() const { return m_delayed; }
  void setDelayed(bool delayed);
  QString propertyName() const { return m_propertyName; }

  // Watches the property's notify signal on `object` when it has both, and
  // counts one change either way. The watch ends when the object goes.
  void add(QObject* object);

signals:
  void delayedTrigger();
  void delayedChanged();
  void changed();

private slots:
  void processChange();
  void sendChangedSignal();

private:
  bool m_delayed = true;
  int m_count = 0;
  QString m_propertyName;
};

} // namespace qmlbridge
