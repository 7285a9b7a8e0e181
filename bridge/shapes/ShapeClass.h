#pragma once
// One shape class of the database in the QML tree: its translated name and
// the shapes of the class in the current tree. Class objects outlive tree
// rebuilds; the database reuses them by internal name.
//
// Threads: the GUI thread only.

#include "bridge/shapes/ShapeDatabaseControls.h"

#include <QObject>
#include <QString>

#include <string>

namespace qmlbridge {

class ShapeObjectList;

class ShapeClass : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(QString internalName READ internalName CONSTANT)
  Q_PROPERTY(qmlbridge::ShapeObjectList* shapes READ shapes CONSTANT)
public:
  // names (null: none) translates the name.
  ShapeClass(const std::string& internalName, const ShapeClassNames* names, QObject* parent);

  // The engine's translation, asked for on every read; the internal name
  // while no engine is at hand.
  QString name() const;
  QString internalName() const { return QString::fromStdString(m_internalName); }
  const std::string& internalNameBytes() const { return m_internalName; }
  ShapeObjectList* shapes() const { return m_shapes; }

signals:
  void nameChanged();

public slots:
  void retranslate();

private:
  const std::string m_internalName;
  const ShapeClassNames* const m_names;
  ShapeObjectList* const m_shapes;
};

} // namespace qmlbridge
