/*
 * Plays a viewer without rendering: a dataset's engine is first held, turns ready once its
 * start-up has finished and is dropped again on reset. Picks from clicks and from injection both
 * go through updatePickedEntity(), while analytics events, clicks and dataset operations are
 * stored for the test to read or run.
 */
#include "tests/support/bridge/TestViewer.h"

#include "tests/support/bridge/FakeEngine.h"
#include "engine/facade/KorvaneApplication.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <stdexcept>

namespace bridgetest {

TestViewer::TestViewer(QObject* parent) : QObject(parent) {}

TestViewer::~TestViewer() = default;

void TestViewer::injectPickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  m_injected = nullptr;
  updatePickedEntity(x, y, entity);
  // Set only after the pick, so slots run directly by pickedEntityChanged() still find no injected
  // entity.
  m_injected = entity;
}

void TestViewer::cancelInjectedPickedEntity() {
  m_injected = nullptr;
  updatePickedEntity(0, 0, nullptr);
}

void TestViewer::updatePickedEntity(int x, int y, qmlbridge::KorvaneEntity* entity) {
  if (m_picked.update(QPoint(x, y), entity))
    emit pickedEntityChanged();
}

void TestViewer::postAnalyticsEvent(const QString& category, const QString& action, const QString& label,
                                    int value) {
  m_analyticsEvents.push_back({category, action, label, QString::number(value)});
}

QUrl TestViewer::resolveFile(const QString& name) const {
  // An empty path would make QDir mean the working directory.
  if (!m_application || m_persistentFolder.isEmpty())
    return QUrl();
  const QFileInfo file(QDir(m_persistentFolder), name);
  return file.exists() ? QUrl::fromLocalFile(file.absoluteFilePath()) : QUrl();
}

void TestViewer::enqueueDatasetOperation(const std::function<void()>& operation) {
  m_operations.push_back(operation);
}

int TestViewer::runDatasetOperations() {
  int count = 0;
  while (!m_operations.empty()) {
    // Copied and removed before it runs, as an operation may queue more and so reallocate the
    // vector. Empty operations are counted too.
    const std::function<void()> operation = m_operations.front();
    m_operations.erase(m_operations.begin());
    if (operation)
      operation();
    ++count;
  }
  return count;
}

void TestViewer::simulateEntityLeftClick(qmlbridge::KorvaneEntity* entity) {
  updatePickedEntity(0, 0, entity);
  m_leftClicks.push_back(entity);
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
  // A repeated call returns true without emitting again.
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
  // Slots of datasetLeaving() can still reach the engine; those of datasetReadyChanged() no longer
  // can. The latter comes even if the dataset never became ready.
  if (m_datasetReady)
    emit datasetLeaving();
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
