#pragma once
// The line protocol of one connection between a new process (petitioner)
// and the running instance (master). One line of text per message, ended by
// a line feed:
//   "open <link>"  petitioner: started with this link
//   "activate"     petitioner: no link, bring the running window to the front
//   "terminate"    petitioner: the running instance is asked to quit
//   "confirm"      master: link taken over, the petitioner quits
//   "handover"     master: it quits, the petitioner becomes the instance
//   "takeover"     petitioner: it is there and takes the instance over; only
//                  then does the master end (a petitioner that gave up
//                  waiting would otherwise leave no instance at all)
//   "terminated"   master: it is about to end after "terminate"
//
// The master hands over only for a link in the program's scheme that names
// a dataset; another link gets no answer.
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
  // takeLine: the line was skipped, the session goes on.
  static constexpr int Pending = -1;
  // A line longer than this is no message of ours.
  static constexpr qint64 kMaxLine = 64 * 1024;

  SessionNegotiator(QIODevice* socket, Role role, QObject* parent = nullptr);

  void setYielding() { m_yielding = true; }
  // Petitioner, after execute(): the running instance's answer to "open",
  // empty when it gave none in time (or "activate" was sent).
  QString answer() const { return m_answer; }
  // Petitioner: Handover when the master answered "handover", else Quit.
  // Master: Quit (it hands over and the petitioner took over), Activate
  // (link taken or activation; see url()), Terminate, or Handover for a
  // session that ends without either (nothing to do).
  int execute();
  // Master, one line at a time for a reader that does not block: Pending
  // for a skipped line, else the result as execute() gives it, except that
  // Quit only means "handover" was answered; the petitioner's "takeover"
  // is still to come.
  int takeLine(const QString& line);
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
  QString m_answer;
  bool m_yielding = false;
};
