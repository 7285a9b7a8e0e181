#pragma once
// The wind-turbine library: the turbine types of the dataset configuration
// (group WIND_TURBINES), turbines placed by the user, each scaled to the
// tower and rotor sizes entered, all turned to one wind direction, their
// rotors spun on a 25 ms timer, and the turbine under a screen point.
//
// A turbine refers to its type by guarded pointer; when the library
// remakes its types (another viewer, another dataset) every turbine moves
// to the new type of the same internal name, or to none.
//
// Threads: the GUI thread only.

#include "bridge/core/GeoCoordinate.h"
#include "bridge/tools/GizmoGlue.h"
#include "bridge/tools/ViewerHandle.h"
#include "engine/foundation/math/Vector.h"

#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class AnimatedModel;
class AnimatedModelGizmo;
class INIFile;

namespace qmlbridge {

class WindTurbineLibrary;

class WindTurbineModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
public:
  explicit WindTurbineModel(QObject* parent = nullptr);
  ~WindTurbineModel() override;

  QString name() const { return m_name; }
  const std::string& internalName() const { return m_internalName; }

  // Reads item `index` of the configuration's group and loads its model;
  // false when an item without default is missing or no model loaded.
  bool init(const INIFile& configuration, unsigned long index);
  // A copy of the loaded model for one turbine; null without a model.
  std::unique_ptr<::AnimatedModel> createInstance() const;
  double towerBaseSize() const { return m_towerSize; }
  double rotorBaseSize() const { return m_rotorSize; }
  double gondolaSize() const { return m_gondolaSize; }
  Vector3<float> translate() const { return m_translate; }
  // The file the model was asked from.
  const std::string& modelFile() const { return m_modelFile; }

private:
  QString m_name;
  std::string m_internalName;
  std::string m_towerNode;
  double m_towerSize = 0;
  std::string m_rotorNode;
  double m_rotorSize = 0;
  std::string m_gondolaNode;
  double m_gondolaSize = 0;
  Vector3<float> m_translate{0, 0, 0};
  std::string m_modelFile;
  std::shared_ptr<::AnimatedModel> m_model;
};

class WindTurbineInstance : public QObject {
  Q_OBJECT
  Q_PROPERTY(qmlbridge::GeoCoordinate* position READ position CONSTANT)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(double towerSize READ towerSize WRITE setTowerSize NOTIFY towerSizeChanged)
  Q_PROPERTY(double rotorSize READ rotorSize WRITE setRotorSize NOTIFY rotorSizeChanged)
  Q_PROPERTY(bool highlight READ highlight WRITE setHighlight NOTIFY highlightChanged)
public:
  WindTurbineInstance(WindTurbineLibrary* library, WindTurbineModel* model);
  ~WindTurbineInstance() override;

  GeoCoordinate* position() { return &m_position; }
  QString name() const { return m_name; }
  void setName(const QString& name);
  double towerSize() const { return m_towerSize; }
  void setTowerSize(double size);
  double rotorSize() const { return m_rotorSize; }
  void setRotorSize(double size);
  bool highlight() const { return m_highlight; }
  void setHighlight(bool on);

  WindTurbineModel* model() const { return m_model.data(); }
  // The internal name of the turbine's type, kept while the library has no
  // type of that name.
  const std::string& typeName() const { return m_typeName; }
  // The library's new type for this turbine (null: none for now); the
  // gizmo follows at refresh().
  void retarget(WindTurbineModel* model);
  void refresh() { updateGizmo(); }
  double direction() const { return m_direction; }
  void setDirection(double degrees);
  void animate(double seconds);
  bool isPicked(int x, int y, float& distance) const;
  AnimatedModelGizmo* gizmo() const { return m_glue.get(); }

signals:
  void nameChanged();
  void towerSizeChanged();
  void rotorSizeChanged();
  void highlightChanged();

private slots:
  void updateGizmo();
  void updatePosition();
  void updateTransforms();
  void updateProperties();

private:
  WindTurbineLibrary* const m_library;
  QPointer<WindTurbineModel> m_model;
  std::string m_typeName;
  GizmoGlue<AnimatedModelGizmo> m_glue;
  GeoCoordinate m_position;
  QString m_name;
  double m_direction = 0;
  double m_towerSize = 125;
  double m_rotorSize = 130;
  bool m_highlight = false;
};

class WindTurbineLibrary : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY viewerChanged)
  Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
  Q_PROPERTY(double direction READ direction WRITE setDirection NOTIFY directionChanged)
  Q_PROPERTY(bool animating READ animating WRITE setAnimating NOTIFY animatingChanged)
  Q_PROPERTY(qmlbridge::WindTurbineModel* defaultModel READ defaultModel NOTIFY defaultModelChanged)
  Q_PROPERTY(QQmlListProperty<qmlbridge::WindTurbineInstance> instances READ instances NOTIFY instancesChanged)
public:
  static constexpr int TickMilliseconds = 25;

  explicit WindTurbineLibrary(QObject* parent = nullptr);
  ~WindTurbineLibrary() override;

  QObject* viewer() const { return m_viewer.object(); }
  void setViewer(QObject* viewer);
  double speed() const { return m_speed; }
  void setSpeed(double speed);
  double direction() const { return m_direction; }
  void setDirection(double degrees);
  bool animating() const { return m_timer.isActive(); }
  void setAnimating(bool on);
  WindTurbineModel* defaultModel() const { return m_defaultModel.data(); }
  QQmlListProperty<WindTurbineInstance> instances();

  Q_INVOKABLE qmlbridge::WindTurbineInstance* createInstance(qmlbridge::GeoCoordinate* position,
                                                             qmlbridge::WindTurbineModel* model);
  Q_INVOKABLE qmlbridge::WindTurbineInstance* pick(int x, int y);

  const std::vector<WindTurbineModel*>& models() const { return m_models; }
  const std::vector<WindTurbineInstance*>& instanceList() const { return m_instances; }
  const ViewerHandle& viewerHandle() const { return m_viewer; }

signals:
  void viewerChanged();
  void speedChanged();
  void directionChanged();
  void animatingChanged();
  void defaultModelChanged();
  void instancesChanged();

private slots:
  void doAnimationTick();
  void datasetChanged();

private:
  void rebuildModels();
  static int countInstances(QQmlListProperty<WindTurbineInstance>* list);
  static WindTurbineInstance* instanceAt(QQmlListProperty<WindTurbineInstance>* list, int index);

  QTimer m_timer;
  ViewerHandle m_viewer;
  double m_speed = 1.0;
  double m_direction = 0;
  std::vector<WindTurbineModel*> m_models;
  QPointer<WindTurbineModel> m_defaultModel;
  std::vector<WindTurbineInstance*> m_instances;
};

} // namespace qmlbridge
