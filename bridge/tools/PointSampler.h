#pragma once
// Reads two numeric roles (x and y) and optionally a free data role of a
// list model's rows and reduces them to at most maxPoints points, spread
// evenly over x, optionally normalised to 0..1 with rounded bounds; answers
// the graph painter's questions (y at an x, the data under an x, the x range
// of a data value) by binary search. The x values are expected ascending.
//
// Threads: the GUI thread only.

#include "bridge/core/DelayedCall.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <vector>

class QAbstractItemModel;

namespace qmlbridge {

class PointSampler : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(int maxPoints READ maxPoints WRITE setMaxPoints NOTIFY maxPointsChanged)
  Q_PROPERTY(QString xProperty READ xProperty WRITE setXProperty NOTIFY xPropertyChanged)
  Q_PROPERTY(QString yProperty READ yProperty WRITE setYProperty NOTIFY yPropertyChanged)
  Q_PROPERTY(QString dataProperty READ dataProperty WRITE setDataProperty NOTIFY dataPropertyChanged)
  Q_PROPERTY(bool normalizeX READ normalizeX WRITE setNormalizeX NOTIFY normalizeXChanged)
  Q_PROPERTY(bool normalizeY READ normalizeY WRITE setNormalizeY NOTIFY normalizeYChanged)
  Q_PROPERTY(double xThreshold READ xThreshold WRITE setXThreshold NOTIFY xThresholdChanged)
  Q_PROPERTY(double yThreshold READ yThreshold WRITE setYThreshold NOTIFY yThresholdChanged)
  Q_PROPERTY(double xMin READ xMin NOTIFY pointsChanged)
  Q_PROPERTY(double yMin READ yMin NOTIFY pointsChanged)
  Q_PROPERTY(double xMax READ xMax NOTIFY pointsChanged)
  Q_PROPERTY(double yMax READ yMax NOTIFY pointsChanged)
  Q_PROPERTY(QVariantList points READ points NOTIFY pointsChanged)
public:
  explicit PointSampler(QObject* parent = nullptr);

  QVariant model() const { return m_model; }
  void setModel(const QVariant& model);
  int maxPoints() const { return m_maxPoints; }
  void setMaxPoints(int count);
  QString xProperty() const { return m_xProperty; }
  void setXProperty(const QString& name);
  QString yProperty() const { return m_yProperty; }
  void setYProperty(const QString& name);
  QString dataProperty() const { return m_dataProperty; }
  void setDataProperty(const QString& name);
  bool normalizeX() const { return m_normalizeX; }
  void setNormalizeX(bool on);
  bool normalizeY() const { return m_normalizeY; }
  void setNormalizeY(bool on);
  double xThreshold() const { return m_xThreshold; }
  void setXThreshold(double step);
  double yThreshold() const { return m_yThreshold; }
  void setYThreshold(double step);
  double xMin() const { return m_xMin; }
  double yMin() const { return m_yMin; }
  double xMax() const { return m_xMax; }
  double yMax() const { return m_yMax; }
  QVariantList points() const { return m_points; }

  Q_INVOKABLE double clamp(double x) const;
  Q_INVOKABLE double evaluate(double x) const;
  Q_INVOKABLE double unscaledX(double x) const;
  Q_INVOKABLE double unscaledY(double y) const;
  Q_INVOKABLE double scaledX(double x) const;
  Q_INVOKABLE double scaledY(double y) const;
  Q_INVOKABLE double segmentAt(double x) const;
  Q_INVOKABLE QVariant dataAt(double x) const;
  Q_INVOKABLE QVariant findData(const QVariant& data) const;

signals:
  void modelChanged();
  void maxPointsChanged();
  void xPropertyChanged();
  void yPropertyChanged();
  void dataPropertyChanged();
  void normalizeXChanged();
  void normalizeYChanged();
  void xThresholdChanged();
  void yThresholdChanged();
  void pointsChanged();

public slots:
  void clear();
  void triggerUpdate();

private:
  void resample();
  void emptyValues();
  bool fetch();
  // Index of the first x value not below x.
  std::size_t lowerBound(double x) const;

  QVariant m_model;
  QPointer<QAbstractItemModel> m_watched;
  int m_maxPoints = 0;
  QString m_xProperty, m_yProperty, m_dataProperty;
  bool m_normalizeX = false, m_normalizeY = false;
  double m_xThreshold = 0, m_yThreshold = 0;
  double m_xMin = 0, m_yMin = 0, m_xMax = 0, m_yMax = 0;
  QVariantList m_points;
  DelayedCall m_update;
  std::vector<double> m_x, m_y;
  std::vector<QVariant> m_data;
};

} // namespace qmlbridge
