#pragma once
// One exchange with the partner service or web site: a task sends one
// request through the manager's access manager, processes the reply and
// reports exactly one outcome (completed, failedProcessing or
// failedNetwork). Made in the GUI thread, then moved to the manager's
// network thread, where start(), the reply slots and all processing run.

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

class QDomDocument;
class QNetworkAccessManager;

namespace pistora {

class DeepsearchHost;

class DeepsearchTask : public QObject {
  Q_OBJECT

public:
  explicit DeepsearchTask(DeepsearchHost* manager);
  ~DeepsearchTask() override;

  DeepsearchHost* manager() const { return m_manager; }

public slots:
  // Sends the request (again, after a network failure).
  virtual void start() = 0;

signals:
  void completed(pistora::DeepsearchTask* task);
  void failedProcessing(pistora::DeepsearchTask* task);
  void failedNetwork(pistora::DeepsearchTask* task, const QString& error);

protected:
  // A complete reply body; true when it was processed.
  virtual bool doPostProcessing(const QByteArray& reply) = 0;
  // The base reports failedNetwork with the reply's error text.
  virtual void processNetworkError(QNetworkReply::NetworkError error);

  QNetworkAccessManager* getNetworkAccessManager() const;
  // Keeps the reply and follows its error and finished signals.
  void connectToSlots(QNetworkReply* reply);
  QString replyErrorText() const;
  // The HTTP status of the reply being handled; 0 when the peer never
  // answered (refused connection, time-out, broken TLS).
  int replyHttpStatus() const;

private slots:
  void handleNetworkError(QNetworkReply::NetworkError error);
  void handleNetworkFinished();

private:
  void dropReply();

  QNetworkReply* m_reply = nullptr;
  DeepsearchHost* m_manager;
};

// A request to the partner service whose reply is an XML document.
class XmlProcessingTask : public DeepsearchTask {
  Q_OBJECT

public:
  enum RequestKind { None = 0, Upload = 1, Download = 2 };

  explicit XmlProcessingTask(DeepsearchHost* manager);

  const QUrl& url() const { return m_url; }
  RequestKind kind() const { return m_kind; }
  const QByteArray& body() const { return m_body; }

public slots:
  // GET for a download, POST of the body for an upload; a task without a
  // request completes at once.
  void start() override;

protected:
  void setDownload(const QUrl& url);
  void setUpload(const QUrl& url, const QByteArray& body, const QString& contentType);

  // Parses the body and hands the document on; a body that is not
  // well-formed, or a reader's exception, gives "XML processing error: "
  // on standard error and false.
  bool doPostProcessing(const QByteArray& reply) override;
  virtual bool doPostProcessing(QDomDocument& document) = 0;

private:
  QUrl m_url;
  RequestKind m_kind = None;
  QByteArray m_body;
  QString m_contentType;
  QString m_authorization;
};

} // namespace pistora
