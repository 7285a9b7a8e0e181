#include "tests/support/bridge/FakeEngine.h"

#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/framework/Subsystem.h"
#include "engine/foundation/framework/SubsystemParameters.h"
#include "engine/foundation/framework/SubsystemProvider.h"
#include "engine/foundation/framework/SubsystemProviderRegistry.h"
#include "tests/support/Gate.h"

#include <iterator>
#include <set>

namespace bridgetest {

namespace {

// What the facade's start-up waits for; a fake start makes each of them,
// empty when no test provided it.
const char* const kRequiredServices[] = {"ShapeDatabaseAPI",   "NavigationAPI",      "KorvaneRendererAPI",
                                         "TrackManagerAPI",    "RegionSelectionAPI", "OfflineCoverageAPI",
                                         "ShapeLayerAPI"};

// A subsystem without service that starts, waits at a gate or refuses.
class StandInProvider : public SubsystemProvider {
public:
  StandInProvider(const std::string& name, std::vector<std::string> dependencies, bool refuse,
                  testsupport::Gate* gate)
      : SubsystemProvider(name, "fake", std::move(dependencies), {}), m_refuse(refuse), m_gate(gate) {}
  // Detaches while the object is still a StandInProvider: once this body ends, virtual calls no
  // longer reach the overrides below.
  ~StandInProvider() override { detachFromSubsystems(); }

  bool initialize(std::shared_ptr<Subsystem> subsystem) override {
    if (m_gate)
      m_gate->enterAndWait();
    if (m_refuse) {
      subsystem->setLastError(subsystem->getSubsystemName() + " refused to start.");
      return false;
    }
    return true;
  }
  bool shutdown(std::shared_ptr<Subsystem>) override { return true; }

private:
  const bool m_refuse;
  testsupport::Gate* const m_gate;
};

} // namespace

FakeEngine::FakeEngine(const boost::filesystem::path& folder)
    : m_folder(folder), m_application(std::make_shared<KorvaneApplication>()) {
  // The facade's constructor has registered the real providers; they leave
  // until this object goes.
  SubsystemProviderRegistry& registry = SubsystemProvider::globalRegistry();
  // Kept as plain pointers, so the providers must outlive this object, which registers them again
  // at its end.
  m_realProviders = registry.listProviders();
  for (SubsystemProvider* provider : m_realProviders)
    registry.unregisterProvider(provider);
}

FakeEngine::~FakeEngine() {
  m_providers.clear();
  SubsystemProviderRegistry& registry = SubsystemProvider::globalRegistry();
  for (SubsystemProvider* provider : m_realProviders)
    registry.registerProvider(provider);
}

void FakeEngine::refuse(const std::string& name) { standIn(name, true, nullptr); }

void FakeEngine::hold(const std::string& name, testsupport::Gate& gate) { standIn(name, false, &gate); }

void FakeEngine::standIn(const std::string& name, bool refuse, testsupport::Gate* gate) {
  // Only a factory is stored, because the dependencies are known once start has seen every name. A
  // later call for the same name replaces the earlier one, and a gate is held by address, so it
  // must outlive its use.
  m_pending[name] = [name, refuse, gate](std::vector<std::string> dependencies) -> std::unique_ptr<SubsystemProvider> {
    return std::make_unique<StandInProvider>(name, std::move(dependencies), refuse, gate);
  };
}

void FakeEngine::start() {
  const std::set<std::string> required(std::begin(kRequiredServices), std::end(kRequiredServices));
  for (const std::string& name : required)
    if (!m_pending.count(name))
      standIn(name, false, nullptr);
  std::vector<std::string> others;
  for (const auto& [name, make] : m_pending)
    if (!required.count(name))
      others.push_back(name);
  for (const auto& [name, make] : m_pending)
    m_providers.push_back(make(required.count(name) ? others : std::vector<std::string>{}));
  SubsystemParameters parameters;
  parameters.basePath = m_folder.string();
  parameters.configPath = (m_folder / "config.ini").string();
  m_application->startup(320, 240, DisplayInformationAPI::Upright, parameters, false, nullptr);
}

} // namespace bridgetest
