#include "app/SessionNegotiator.h"

#include "app/ProgramSeams.h"
#include "app/common/StartupOptions.h"
#include "engine/foundation/util/Log.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QtGlobal>

namespace {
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
  m_answer = readLine(answerWaitMs());
  if (m_answer != "handover")
    return Quit;
  // The running copy ends only on this answer: it knows then that this
  // process is still there to take its place.
  writeLine("takeover");
  return Handover;
}

int SessionNegotiator::runMaster() {
  for (;;) {
    const QString line = readLine(100);
    if (line.isEmpty())
      return Handover;
    const int result = takeLine(line);
    if (result == Pending)
      continue;
    if (result != Quit)
      return result;
    if (readLine(100) == "takeover")
      return Quit;
    LOG_WARNING(0, "instance guard: the new process did not take over; this one goes on");
    return Handover;
  }
}

int SessionNegotiator::takeLine(const QString& line) {
  if (line.isEmpty())
    return Handover;
  if (line.startsWith("open "))
    return handleOpenCommand(line.mid(5));
  if (line.startsWith("activate"))
    return Activate;
  if (line == "terminate")
    return Terminate;
  return Pending;
}

int SessionNegotiator::handleOpenCommand(const QString& link) {
  const QUrl url(link);
  StartupOptions::DatasetState theirs;
  bool readable = url.isValid() && url.scheme() == QLatin1String("ax3d");
  if (readable) {
    try {
      theirs = StartupOptions::parseUri(url);
    } catch (const std::exception& e) {
      LOG_WARNING(0, "instance guard: cannot read the link handed over: " << e.what());
      readable = false;
    }
  }
  if (!readable) {
    LOG_WARNING(0, "instance guard: ignored a link that is not one of ours");
    return Handover;
  }
  if (StartupOptions::linkFitsDataset(theirs, StartupOptions::instance()->state().dataset) && !m_yielding) {
    m_url = url;
    writeLine("confirm");
    return Activate;
  }
  // Only a link that names a dataset is worth ending this process for.
  if (!theirs.remoteUrl || theirs.remoteUrl->empty()) {
    LOG_WARNING(0, "instance guard: ignored a link that names no dataset");
    return Handover;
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
