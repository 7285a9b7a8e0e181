#pragma once
// A region of the partner's customer and its areas, as the regions document
// of the service lists them. Plain values, read on the network thread and
// handed to the GUI thread by copy.

#include "partner/BasicDeepsearchId.h"

#include <QString>
#include <QVector>

class QByteArray;
class QDomElement;

namespace pistora {

class Area {
public:
  // Raises std::runtime_error for a null element.
  static Area fromXml(const BasicDeepsearchId& regionId, const QDomElement& element);

  const BasicDeepsearchId& id() const { return m_id; }
  const QString& name() const { return m_name; }
  const QString& link() const { return m_link; }
  int incompleteWarning() const { return m_incompleteWarning; }
  bool recommendationsEnabled() const { return m_recommendationsEnabled; }
  bool diaryResultsEnabled() const { return m_diaryResultsEnabled; }
  double scaleFactor() const { return m_scaleFactor; }
  const QVector<QString>& subareas() const { return m_subareas; }

private:
  friend class Region;

  BasicDeepsearchId m_id;
  QString m_name;
  QString m_link;
  int m_incompleteWarning = 0;
  bool m_recommendationsEnabled = false;
  bool m_diaryResultsEnabled = false;
  double m_scaleFactor = 0.0;
  QVector<QString> m_subareas;
};

class Region {
public:
  // Raises std::runtime_error for a null element.
  static Region fromXml(const QDomElement& element);
  // Every region of a regions document, read as fromXml reads each of its
  // elements, but as a stream: a list of a great many areas costs what its
  // values take, where a tree of the document took several times that and
  // allocated for every attribute. A document of another kind gives no
  // regions. Raises std::runtime_error as xml::parse does: with
  // "<line>:<column>:<message>" or "refused: <reason>".
  static QVector<Region> readAll(const QByteArray& body);

  const BasicDeepsearchId& id() const { return m_id; }
  const QString& name() const { return m_name; }
  const QString& link() const { return m_link; }
  int areaCount() const { return m_areas.size(); }
  // `index` in 0 .. areaCount() - 1.
  const Area& area(int index) const { return m_areas[index]; }

private:
  BasicDeepsearchId m_id;
  QString m_name;
  QString m_link;
  QVector<Area> m_areas;
};

} // namespace pistora
