/*
 * Shows wind turbines in the viewer from types listed in the dataset's configuration. The library
 * builds the types, owns the turbines and drives their animation with one timer; each turbine
 * clones its type's model into a gizmo and keeps position, size, direction and highlight itself,
 * so the gizmo can be remade at any time. When the viewer or its dataset changes, the types are
 * rebuilt first, the turbines are matched to them by internal name, and only then are the gizmos
 * remade.
 */
#include "bridge/tools/WindTurbines.h"

#include "bridge/tools/ModelLoader.h"
#include "bridge/tools/ModelTransforms.h"
#include "bridge/tools/WindTurbineSettings.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/stages/AnimatedModel.h"
#include "engine/stages/AnimatedModelGizmo.h"

#include <QQmlEngine>

#include <cfloat>
#include <exception>

namespace qmlbridge {

// ---- WindTurbineModel ----

WindTurbineModel::WindTurbineModel(QObject* parent) : QObject(parent) {}

WindTurbineModel::~WindTurbineModel() = default;

// Returns false when a required setting or the model cannot be read. Members may be partly filled
// by then, so the caller deletes the object; false is also how rebuildModels() finds the end of
// the list.
bool WindTurbineModel::init(const INIFile& configuration, unsigned long index) {
  try {
    m_name = QString::fromStdString(configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_PUBLIC_NAME, index));
    m_internalName = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_INTERNAL_NAME, index);
    m_towerNode = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_TOWER_NODE, index);
    m_towerSize = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_TOWER_SIZE, index);
    m_rotorNode = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_ROTOR_NODE, index);
    m_rotorSize = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_ROTOR_SIZE, index);
    m_gondolaNode = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_GONDOLA_NODE, index);
    m_gondolaSize = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_GONDOLA_SIZE, index);
    m_translate = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_TRANSLATE, index);
  } catch (const std::exception&) {
    return false;
  }
  // The configured file when the item names one.
  m_modelFile = DefaultModelFile;
  // Read in a try block of its own, because a missing path must not fail the whole type: the
  // default file set above then stays.
  try {
    const std::string configured = configuration.getGroupItem(SETTING_WIND_TURBINES_MODEL_FILE_PATH, index);
    if (!configured.empty())
      m_modelFile = configured;
  } catch (const std::exception&) {
  }
  m_model = loadModel(m_modelFile);
  if (!m_model)
    return false;
  m_model->setAnimationSpeed(24);
  // Defined once on the type's model; updateGizmo() relies on these names when it sets matrices on
  // the clones.
  m_model->defineControlPoint("tower", m_towerNode);
  m_model->defineControlPoint("rotor", m_rotorNode);
  m_model->defineControlPoint("gondola", m_gondolaNode);
  return true;
}

// Each turbine gets a clone of its own, and m_model stays the pattern. Null when no model was
// loaded.
std::unique_ptr<::AnimatedModel> WindTurbineModel::createInstance() const {
  return m_model ? m_model->clone() : nullptr;
}

// ---- WindTurbineInstance ----

WindTurbineInstance::WindTurbineInstance(WindTurbineLibrary* library, WindTurbineModel* model)
    : QObject(library), m_library(library), m_model(model), m_typeName(model ? model->internalName() : "") {
  // Covers the viewer the library has now; the connection below covers later ones.
  updateGizmo();
  connect(library, &WindTurbineLibrary::viewerChanged, this, &WindTurbineInstance::updateGizmo);
  connect(&m_position, &GeoCoordinate::changed, this, &WindTurbineInstance::updatePosition);
}

WindTurbineInstance::~WindTurbineInstance() = default;

// With a null type the old type name is kept, so the turbine finds its type again when a later
// dataset has it. The gizmo is not remade here; that is left to the library's next step.
void WindTurbineInstance::retarget(WindTurbineModel* model) {
  m_model = model;
  if (model)
    m_typeName = model->internalName();
}

void WindTurbineInstance::updateGizmo() {
  // The old gizmo goes first, so a turbine without viewer, engine or type simply shows nothing.
  m_glue.reset();
  const std::shared_ptr<KorvaneApplication> application = m_library->viewerHandle().application();
  if (!m_library->viewerHandle().viewer() || !application || !m_model)
    return;
  std::shared_ptr<::AnimatedModel> copy = m_model->createInstance();
  if (!copy)
    return;
  m_glue = GizmoGlue<AnimatedModelGizmo>(application, std::make_shared<AnimatedModelGizmo>(copy));
  if (m_glue)
    updatePosition();
  // A new gizmo knows none of the turbine's state, so transforms and settings are applied again;
  // both methods check for the gizmo themselves.
  updateTransforms();
  updateProperties();
}

void WindTurbineInstance::updatePosition() {
  if (m_glue)
    m_glue->setOrigin(GeodCoordT<double>(m_position.lat(), m_position.lon()), m_position.height());
}

void WindTurbineInstance::updateTransforms() {
  if (!m_glue || !m_model)
    return;
  const float t = static_cast<float>(m_towerSize / m_model->towerBaseSize());
  const float r = static_cast<float>(m_rotorSize / m_model->rotorBaseSize());
  const float h = static_cast<float>(m_model->towerBaseSize());
  // The gizmo passes over control points its model does not define.
  m_glue->setControlPointMatrix("tower", scaleAndLift(t, 0));
  // The rotor and gondola must sit on top of the scaled tower. Scaling by r moves a point at
  // height h to h * r, and the lift of h * (t - r) brings it to h * t. With h = 100, t = 1.5 and r
  // = 1.2 that is 120 + 30 = 150.
  m_glue->setControlPointMatrix("rotor", scaleAndLift(r, h * (t - r)));
  m_glue->setControlPointMatrix("gondola", scaleAndLift(r, h * (t - r)));
  // The direction turns the whole gizmo, so tower, rotor and gondola stay together.
  m_glue->setTransform(rotationAboutZ(m_direction));
}

void WindTurbineInstance::updateProperties() {
  if (!m_glue)
    return;
  ::AnimatedModel::Settings settings;
  settings.drawModel = true;
  // A highlighted turbine is shown by its bounding box; the model is drawn either way.
  settings.drawBoundingBox = m_highlight;
  m_glue->setSettings(settings);
}

void WindTurbineInstance::setName(const QString& name) {
  if (name == m_name)
    return;
  m_name = name;
  emit nameChanged();
}

void WindTurbineInstance::setTowerSize(double size) {
  if (size == m_towerSize)
    return;
  m_towerSize = size;
  emit towerSizeChanged();
  updateTransforms();
}

void WindTurbineInstance::setRotorSize(double size) {
  if (size == m_rotorSize)
    return;
  m_rotorSize = size;
  emit rotorSizeChanged();
  updateTransforms();
}

void WindTurbineInstance::setHighlight(bool on) {
  if (on == m_highlight)
    return;
  m_highlight = on;
  emit highlightChanged();
  updateProperties();
}

// Neither compares nor signals: the direction belongs to the library, which does both before it
// passes the value on.
void WindTurbineInstance::setDirection(double degrees) {
  m_direction = degrees;
  updateTransforms();
}

void WindTurbineInstance::animate(double seconds) {
  // The time lives in the gizmo, so a turbine without one does not move on.
  if (m_glue)
    m_glue->setCurrentTime(m_glue->currentTime() + seconds);
}

bool WindTurbineInstance::isPicked(int x, int y, float& distance) const {
  return m_glue && m_glue->isPicked(x, y, distance);
}

// ---- WindTurbineLibrary ----

WindTurbineLibrary::WindTurbineLibrary(QObject* parent) : QObject(parent) {
  m_timer.setInterval(TickMilliseconds);
  m_timer.setSingleShot(false);
  connect(&m_timer, &QTimer::timeout, this, &WindTurbineLibrary::doAnimationTick);
}

// Deleting a child takes it off its parent's list, so QObject's own destructor does not delete it
// a second time.
WindTurbineLibrary::~WindTurbineLibrary() {
  // The turbines are children: their gizmos leave with them, before the
  // models they copied go.
  for (WindTurbineInstance* instance : m_instances)
    delete instance;
  m_instances.clear();
}

void WindTurbineLibrary::setViewer(QObject* viewer) {
  // Read before set() replaces it, since the connections to the old item must still be cut.
  QObject* old = m_viewer.object();
  if (!m_viewer.set(viewer))
    return;
  if (old)
    disconnect(old, nullptr, this, nullptr);
  // Connected by name because the static type here is QObject, which has no such signal; only an
  // object that is a BridgeViewer is connected.
  if (m_viewer.viewer())
    connect(viewer, SIGNAL(datasetReadyChanged()), this, SLOT(datasetChanged()));
  // The turbines move to the new types before they remake their gizmos
  // (on viewerChanged).
  rebuildModels();
  emit viewerChanged();
}

void WindTurbineLibrary::datasetChanged() {
  // The types come first, so that every turbine already has its new type when it refreshes.
  // viewerChanged is not sent, as the viewer is the same, hence the direct calls.
  rebuildModels();
  for (WindTurbineInstance* instance : m_instances)
    instance->refresh();
}

void WindTurbineLibrary::rebuildModels() {
  std::vector<WindTurbineModel*> old;
  // The old types are set aside rather than deleted, because the turbines still point to them
  // until they are retargeted below.
  old.swap(m_models);
  m_defaultModel = nullptr;
  const std::shared_ptr<KorvaneApplication> application = m_viewer.application();
  if (m_viewer.viewer() && application) {
    const INIFile* configuration = nullptr;
    try {
      configuration = &application->getConfigurationAPI()->getConfiguration();
    } catch (const std::exception&) {
    }
    // The number of types is not known beforehand: items are tried from 0 until one fails, so with
    // items 0 to 2 the attempt at 3 ends the loop. Without a configuration it never starts.
    for (unsigned long i = 0; configuration; ++i) {
      auto* model = new WindTurbineModel(this);
      if (!model->init(*configuration, i)) {
        delete model;
        break;
      }
      m_models.push_back(model);
    }
  }
  if (!m_models.empty())
    m_defaultModel = m_models.front();
  // Every turbine takes the new type of its type's internal name, so none
  // refers to a type that is about to go.
  for (WindTurbineInstance* instance : m_instances) {
    // Stays null when no type has the name; the turbine then remains in the list without a type.
    // Of several types with one name the first is taken.
    WindTurbineModel* next = nullptr;
    for (WindTurbineModel* model : m_models)
      if (model->internalName() == instance->typeName()) {
        next = model;
        break;
      }
    instance->retarget(next);
  }
  // Deleted later, from the event loop, so that code still holding an old type in the current
  // call, and listeners to the signal below, can move off it first.
  for (WindTurbineModel* model : old)
    model->deleteLater();
  emit defaultModelChanged();
}

void WindTurbineLibrary::setSpeed(double speed) {
  if (speed == m_speed)
    return;
  m_speed = speed;
  emit speedChanged();
}

void WindTurbineLibrary::setDirection(double degrees) {
  if (degrees == m_direction)
    return;
  m_direction = degrees;
  emit directionChanged();
  for (WindTurbineInstance* instance : m_instances)
    instance->setDirection(m_direction);
}

void WindTurbineLibrary::setAnimating(bool on) {
  // The timer itself is the state; there is no second flag that could disagree with it.
  if (on == m_timer.isActive())
    return;
  if (on)
    m_timer.start();
  else
    m_timer.stop();
  emit animatingChanged();
}

void WindTurbineLibrary::doAnimationTick() {
  // Counts the timer's nominal interval, not the time really passed: at 50 ms and a speed of 2
  // each tick adds 0.1 s. A speed of 0 stands still.
  const double seconds = m_timer.interval() / 1000.0 * m_speed;
  for (WindTurbineInstance* instance : m_instances)
    instance->animate(seconds);
}

WindTurbineInstance* WindTurbineLibrary::createInstance(GeoCoordinate* position, WindTurbineModel* model) {
  if (!position || !model)
    return nullptr;
  auto* instance = new WindTurbineInstance(this, model);
  // The values are copied, so moving the caller's coordinate later does not move the turbine.
  instance->position()->setLatLonHeight(position->lat(), position->lon(), position->height());
  // Takes the lowest free number: with 1 and 3 in use the new turbine gets 2. It is not in
  // m_instances yet, so it is not compared with itself.
  for (int number = 1;; ++number) {
    const QString name = tr("Neue WEA %1").arg(number);
    bool taken = false;
    for (WindTurbineInstance* other : m_instances)
      taken = taken || other->name() == name;
    if (!taken) {
      instance->setName(name);
      break;
    }
  }
  // Keeps the QML garbage collector from deleting a turbine that m_instances still points to.
  if (qmlEngine(this))
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
  m_instances.push_back(instance);
  // New turbines face the library's current direction, as the others already do.
  instance->setDirection(m_direction);
  emit instancesChanged();
  return instance;
}

WindTurbineInstance* WindTurbineLibrary::pick(int x, int y) {
  WindTurbineInstance* best = nullptr;
  float bestDistance = FLT_MAX;
  for (WindTurbineInstance* instance : m_instances) {
    float distance = 0;
    // The nearest hit wins, and of two at the same distance the earlier in the list. Null when
    // none is hit.
    if (instance->isPicked(x, y, distance) && distance < bestDistance) {
      bestDistance = distance;
      best = instance;
    }
  }
  return best;
}

QQmlListProperty<WindTurbineInstance> WindTurbineLibrary::instances() {
  // Only the count and element functions are given, so QML can read the list but not add to it or
  // clear it.
  return QQmlListProperty<WindTurbineInstance>(this, this, &WindTurbineLibrary::countInstances,
                                               &WindTurbineLibrary::instanceAt);
}

int WindTurbineLibrary::countInstances(QQmlListProperty<WindTurbineInstance>* list) {
  return static_cast<int>(static_cast<WindTurbineLibrary*>(list->data)->m_instances.size());
}

WindTurbineInstance* WindTurbineLibrary::instanceAt(QQmlListProperty<WindTurbineInstance>* list, int index) {
  const auto& instances = static_cast<WindTurbineLibrary*>(list->data)->m_instances;
  return index >= 0 && index < static_cast<int>(instances.size()) ? instances[index] : nullptr;
}

} // namespace qmlbridge
