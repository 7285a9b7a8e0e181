#pragma once
// Creates a QML item from a component file at run time inside a parent
// item. The component may load asynchronously, so properties and
// connections asked for before the item exists are recorded and applied
// once it does (later ones at once); they stay recorded across release(),
// so the next item gets them too. Not a QML type.
//
// Threads: the GUI thread only.

#include <QObject>
#include <QVariant>

#include <map>
#include <string>
#include <vector>

class QQmlComponent;
class QQmlContext;
class QQmlEngine;
class QQuickItem;
class QUrl;

namespace qmlbridge {

class DynamicQuickItem : public QObject {
  Q_OBJECT
public:
  enum CreationTask { NoTask = 0, AnchorsFillParent = 1 };

  struct DelayedConnection {
    const QObject* sender;
    std::string signal; // as SIGNAL() makes it: "2hidden()"
    const QObject* receiver;
    std::string method; // as SLOT() or SIGNAL() makes it: "1release()"
    Qt::ConnectionType type;
  };

  // Stands for the created item as sender or receiver of itemConnect.
  static QObject* const ItemObject;

  explicit DynamicQuickItem(QObject* parent = nullptr);

  // A null context means the engine's root context. An earlier component or
  // item is not released here.
  void instantiate(QQmlEngine* engine, const QUrl& url, QQuickItem* parentItem, QQmlContext* context,
                   CreationTask task);
  void setProperty(const std::string& name, const QVariant& value);
  void itemConnect(const QObject* sender, const char* signal, const QObject* receiver, const char* method,
                   Qt::ConnectionType type = Qt::AutoConnection);
  QQuickItem* item() const { return m_item; }

public slots:
  void release();

signals:
  void componentError();
  void itemCreated(QQuickItem* item);

protected slots:
  void processComponentStatus();

private:
  void connectNow(const DelayedConnection& connection);

  CreationTask m_task = NoTask;
  QQuickItem* m_parentItem = nullptr;
  QQmlContext* m_context = nullptr;
  QQmlComponent* m_component = nullptr;
  QQuickItem* m_item = nullptr;
  // The current component's outcome was handled (once, whichever way it
  // was reported).
  bool m_settled = false;
  std::map<std::string, QVariant> m_properties;
  std::vector<DelayedConnection> m_connections;
};

} // namespace qmlbridge
