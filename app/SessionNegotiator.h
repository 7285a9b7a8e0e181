#pragma once
// The line protocol of one connection between a new process (petitioner)
// and the running instance (master). One line of text per message, ended by
// a line feed:
//   "open <link>"  petitioner: started with this link
//   "activate"     petitioner: no link, bring the running window to the front
//   "terminate"    petitioner: the running instance is asked to quit
//   "confirm"      master: link taken over, the petitioner quits
//   "handover"     master: it quits, the petitioner becomes the instance
//   "terminated"   master: it is about to end after "terminate"
//
// GUI thread only; the socket is not owned.

#include <QObject>
#include <QString>
#include <QUrl>

class QIODevice;

class SessionNegotiator : public QObject {
  Q_OBJECT

public:
  enum Role { Master = 0, Petitioner = 1 };
  // Results of execute().
  enum Result { Handover = 0, Quit = 1, Activate = 2, Terminate = 3 };

  SessionNegotiator(QIODevice* socket, Role role, QObject* parent = nullptr);

  void setYielding() { m_yielding = true; }
  // Petitioner: Handover when the master answered "handover", else Quit.
  // Master: Quit (it hands over and ends), Activate (link taken or
  // activation; see url()), Terminate, or Handover for an empty session.
  int execute();
  QUrl getUrl() const { return m_url; }

  void writeLine(const QString& text);
  // The next line without its line feed, or an empty text after `timeoutMs`.
  QString readLine(int timeoutMs);

private:
  int runPetitioner();
  int runMaster();
  int handleOpenCommand(const QString& link);

  QIODevice* m_socket;
  Role m_role;
  QUrl m_url;
  bool m_yielding = false;
};
