/*
 * Runs a job on whichever thread calls execute and signals its end. workDone follows doWork, so a
 * ResultWorker's value is emitted before the end is.
 */
#include "bridge/core/Worker.h"

#include <utility>

namespace qmlbridge {

Worker::Worker(QObject* parent) : QObject(parent) {}

void Worker::execute() {
  doWork();
  emit workDone();
}

FunctionWorker::FunctionWorker(std::function<void()> function, QObject* parent)
    : Worker(parent), m_function(std::move(function)) {}

void FunctionWorker::doWork() {
  // Calling an empty std::function would throw std::bad_function_call.
  if (m_function)
    m_function();
}

ResultWorker::ResultWorker(std::function<QVariant()> function, QObject* parent)
    : Worker(parent), m_function(std::move(function)) {}

void ResultWorker::doWork() { emit resultFinished(m_function ? m_function() : QVariant()); }

} // namespace qmlbridge
