#pragma once
// One region of the dataset as the interface lists it: its engine index and
// texts, read once from the dynamic regions service when made, and whether
// it is the selected one. Picking it (activate) asks its DynamicRegions for
// a region change through the signal activated.
//
// Threads: the GUI thread only; the texts never change after construction.

#include <QObject>
#include <QString>
#include <QStringList>

class DynamicRegionsAPI;

namespace qmlbridge {

class DynamicRegion : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString section READ section CONSTANT)
  Q_PROPERTY(QString decoratedName READ decoratedName CONSTANT)
  Q_PROPERTY(QString internalName READ internalName CONSTANT)
  Q_PROPERTY(QString category READ category CONSTANT)
  Q_PROPERTY(QString prettyCategory READ prettyCategory CONSTANT)
  Q_PROPERTY(int categoryIndex READ categoryIndex CONSTANT)
  Q_PROPERTY(QString imageName READ imageName CONSTANT)
  Q_PROPERTY(QStringList countries READ countries CONSTANT)
  Q_PROPERTY(bool selected READ selected NOTIFY selectedChanged)
public:
  // Reads the region's texts from `api` (not kept). Made by DynamicRegions,
  // its parent.
  DynamicRegion(QObject* parent, unsigned index, const DynamicRegionsAPI& api);

  unsigned index() const { return m_index; }
  QString name() const { return m_name; }
  QString section() const { return m_section; }
  QString decoratedName() const;
  QString internalName() const { return m_internalName; }
  QString category() const { return m_category; }
  QString prettyCategory() const;
  int categoryIndex() const { return m_categoryIndex; }
  QString imageName() const { return m_imageName; }
  QStringList countries() const { return m_countries; }
  bool selected() const { return m_selected; }

  // Emits activated(index) only when the flag turns true.
  void setSelected(bool selected);

  // The interface's own category texts for the three known kinds.
  static QString prettyCategoryOf(const QString& category);

public slots:
  // Selects the region and asks for it; nothing when already selected.
  void activate();

signals:
  void selectedChanged();
  void activated(int index);

private:
  const unsigned m_index;
  QString m_name;
  QString m_section;
  QString m_internalName;
  QString m_category;
  int m_categoryIndex = -1;
  QString m_imageName;
  QStringList m_countries;
  bool m_selected = false;
};

} // namespace qmlbridge
