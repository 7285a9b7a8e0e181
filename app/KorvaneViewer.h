#pragma once
// The QML item "TerrainViewer" that hosts the engine for one dataset. Not
// built yet: only the type the task runner hands to its tasks.

#include <QQuickItem>

class KorvaneViewer : public QQuickItem {
  Q_OBJECT

public:
  explicit KorvaneViewer(QQuickItem* parent = nullptr);
};
