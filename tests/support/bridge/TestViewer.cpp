#include "tests/support/bridge/TestViewer.h"

#include "tests/support/bridge/FakeEngine.h"
#include "engine/facade/KorvaneApplication.h"

#include <QLocale>

#include <stdexcept>

namespace bridgetest {

TestViewer::TestViewer(QObject* parent) : QObject(parent) {}

TestViewer::~TestViewer() = default;

void TestViewer::updatePickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  if (m_picked.update(QPoint(x, y), entity))
    emit pickedEntityChanged();
}

void TestViewer::postAnalyticsEvent(const QString& category, const QString& action, const QString& label,
                                    int value) {
  m_analyticsEvents.push_back({category, action, label, QString::number(value)});
}

void TestViewer::createDataset(std::shared_ptr<KorvaneApplication> application) {
  m_application = std::move(application);
}

bool TestViewer::finishAttach() {
  if (!m_application)
    return false;
  try {
    m_application->waitForStartupFinished();
  } catch (const std::runtime_error&) {
    return false;
  }
  if (!m_datasetReady) {
    m_datasetReady = true;
    emit datasetReadyChanged();
    emit datasetFinished();
  }
  return true;
}

void TestViewer::resetDataset() {
  if (!m_application)
    return;
  m_application.reset();
  m_datasetReady = false;
  emit datasetReadyChanged();
}

bool TestViewer::attach(FakeEngine& engine) {
  createDataset(engine.application());
  engine.start();
  return finishAttach();
}

void TestViewer::processLanguageChange(const QString& language) {
  QLocale::setDefault(QLocale(language));
  emit languageChanged();
}

} // namespace bridgetest
