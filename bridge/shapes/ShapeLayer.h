#pragma once
// One shape layer of the engine in the QML tree: a named group of shapes
// the user switches on and off as a whole.
//
// Threads: the GUI thread only.

#include "bridge/shapes/ShapeDatabaseControls.h"

#include <QObject>
#include <QString>

#include <string>

namespace qmlbridge {

class ShapeLayer : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString iconFile READ iconFile CONSTANT)
  Q_PROPERTY(QString buttonIconFile READ buttonIconFile CONSTANT)
  Q_PROPERTY(bool switchable READ switchable CONSTANT)
  Q_PROPERTY(bool rendering READ rendering WRITE setRendering NOTIFY renderingChanged)
public:
  // Reads icons and switches from the engine once.
  ShapeLayer(const std::string& name, ShapeLayerSwitches& switches, QObject* parent);

  QString name() const { return QString::fromStdString(m_name); }
  QString iconFile() const { return m_iconFile; }
  QString buttonIconFile() const { return m_buttonIconFile; }
  bool switchable() const { return m_switchable; }
  bool rendering() const { return m_rendering; }
  void setRendering(bool rendering);

  Q_INVOKABLE void toggleRendering();

signals:
  void renderingChanged();

private:
  const std::string m_name;
  ShapeLayerSwitches& m_switches;
  QString m_iconFile;
  QString m_buttonIconFile;
  bool m_switchable = false;
  bool m_rendering = false;
};

} // namespace qmlbridge
