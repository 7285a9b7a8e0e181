#include "app/SessionNegotiator.h"

#include "app/ProgramSeams.h"
#include "app/common/StartupOptions.h"
#include "engine/foundation/util/Log.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QtGlobal>

namespace {
// A line longer than this is no message of ours.
constexpr qint64 kMaxLine = 64 * 1024;
// How long a new process waits for the running instance's answer to its
// link. The running instance answers from its GUI thread, which may be busy
// loading a page; a new process that gave up while the running one agreed
// to hand over would leave no instance at all.
constexpr int kAnswerWaitMs = 5000;

// A sanitizer build of the running copy answers several times slower.
int answerWaitMs() { return kAnswerWaitMs * program_seams::seams().waitFactor; }
} // namespace

SessionNegotiator::SessionNegotiator(QIODevice* socket, Role role, QObject* parent)
    : QObject(parent), m_socket(socket), m_role(role) {}

int SessionNegotiator::execute() {
  switch (m_role) {
  case Petitioner:
    return runPetitioner();
  case Master:
    return runMaster();
  }
  return Handover;
}

int SessionNegotiator::runPetitioner() {
  const std::string& webstart = StartupOptions::instance()->state().webstart;
  if (webstart.empty()) {
    writeLine("activate");
    return Quit;
  }
  writeLine("open " + QString::fromStdString(webstart));
  return readLine(answerWaitMs()) == "handover" ? Handover : Quit;
}

int SessionNegotiator::runMaster() {
  for (;;) {
    const QString line = readLine(100);
    if (line.isEmpty())
      return Handover;
    if (line.startsWith("open "))
      return handleOpenCommand(line.mid(5));
    if (line.startsWith("activate"))
      return Activate;
    if (line == "terminate")
      return Terminate;
  }
}

int SessionNegotiator::handleOpenCommand(const QString& link) {
  StartupOptions::DatasetState theirs;
  try {
    theirs = StartupOptions::parseUri(QUrl(link));
  } catch (const std::exception& e) {
    // A link we cannot read is not ours to show; the sender may try it.
    LOG_WARNING(0, "instance guard: cannot read the link handed over: " << e.what());
    writeLine("handover");
    return Quit;
  }
  if (StartupOptions::linkFitsDataset(theirs, StartupOptions::instance()->state().dataset) && !m_yielding) {
    m_url = QUrl(link);
    writeLine("confirm");
    return Activate;
  }
  writeLine("handover");
  return Quit;
}

QString SessionNegotiator::readLine(int timeoutMs) {
  QElapsedTimer watch;
  watch.start();
  while (watch.elapsed() < timeoutMs) {
    if (m_socket->canReadLine()) {
      QByteArray line = m_socket->readLine(kMaxLine);
      line.chop(1);
      return QString::fromUtf8(line);
    }
    if (m_socket->bytesAvailable() >= kMaxLine)
      return QString();
    if (!m_socket->waitForReadyRead(static_cast<int>(timeoutMs - watch.elapsed())))
      break;
  }
  return QString();
}

void SessionNegotiator::writeLine(const QString& text) {
  if (text.isEmpty())
    return;
  QByteArray bytes = text.toUtf8();
  if (!bytes.endsWith('\n'))
    bytes.append('\n');
  m_socket->write(bytes);
  m_socket->waitForBytesWritten(1000);
}
