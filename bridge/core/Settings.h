#pragma once
// The user's interface preferences of one viewer item, kept in a small file
// in the per-user data folder ("settings.cfg", or "settings-dev-utils.cfg"
// while the developer utilities are on). The pixel error and the camera's
// field of view belong to the renderer and are read and written through it
// while a dataset's engine is attached; the field of view is never stored.
//
// The file: the XML declaration line, then the elements version,
// autoShowHint, display/pixelError, position/{format,digits,type} and
// identity one after another with no root element and no line breaks. A
// file of another version, or one that cannot be read, is discarded: the
// installation gets a new client identifier and the file is written again.
// Writing goes to a temporary file renamed over the old one.
//
// Threads: the GUI thread only. While attached, the pixel error, the field
// of view and every write of the file wait for the engine's start-up.

#include "bridge/core/GeoCoordinateString.h"

#include <QObject>
#include <QString>

#include <string>

class KorvaneApplication;
class KorvaneRendererAPI;

namespace qmlbridge {

class Settings : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool attached READ attached NOTIFY attachedChanged)
  Q_PROPERTY(bool autoSerialize READ autoSerialize WRITE setAutoSerialize NOTIFY autoSerializeChanged)
  Q_PROPERTY(bool autoShowHint READ autoShowHint WRITE setAutoShowHint NOTIFY autoShowHintChanged)
  Q_PROPERTY(float pixelError READ pixelError WRITE setPixelError NOTIFY pixelErrorChanged)
  Q_PROPERTY(float cameraFoV READ cameraFoV WRITE setCameraFoV NOTIFY cameraFoVChanged)
  Q_PROPERTY(float minCameraFoV READ minCameraFoV CONSTANT)
  Q_PROPERTY(float maxCameraFoV READ maxCameraFoV CONSTANT)
  Q_PROPERTY(float cameraFoVStep READ cameraFoVStep CONSTANT)
  Q_PROPERTY(qmlbridge::GeoCoordinateString::Format positionFormat READ positionFormat WRITE setPositionFormat
                 NOTIFY positionFormatChanged)
  Q_PROPERTY(int positionDigits READ positionDigits WRITE setPositionDigits NOTIFY positionDigitsChanged)
  Q_PROPERTY(PositionType positionType READ positionType WRITE setPositionType NOTIFY positionTypeChanged)
  Q_PROPERTY(QString clientId READ clientId NOTIFY clientIdChanged)
  Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
public:
  // Which position the read-out shows.
  enum PositionType { None = 0, Camera = 1, Cursor = 2 };
  Q_ENUM(PositionType)

  // The only file version that is read; other files are discarded.
  static const unsigned int s_currentSettingsVersion;

  // Reads the file at once; detached, so nothing reaches a renderer and
  // nothing is written.
  explicit Settings(QObject* parent = nullptr);

  // The application is not owned; it must outlive the attachment.
  void attach(KorvaneApplication* application);
  void detach();
  bool attached() const { return m_application != nullptr; }

  // Writes the file; only while attached. A failed write keeps the old file,
  // logs an error and says so in saveError until a write succeeds.
  Q_INVOKABLE void serialize();
  // Reads the file and applies it; a missing, unreadable or foreign file
  // gives a new client identifier and is written again (when attached).
  Q_INVOKABLE void deserialize();
  // The file's full path; follows the developer switch at every call.
  std::string getSettingsPath() const;

  bool autoSerialize() const { return m_autoSerialize; }
  // Never writes the file itself.
  void setAutoSerialize(bool autoSerialize);
  bool autoShowHint() const { return m_autoShowHint; }
  void setAutoShowHint(bool autoShowHint);
  // The renderer's values while attached; 1 and 60 otherwise.
  float pixelError() const;
  // Ignored unless attached and greater than 0.
  void setPixelError(float pixelError);
  // Degrees, vertical. Not clamped to the advertised range; a value that
  // cannot be a field of view (not within 0 to 180 degrees) is ignored.
  float cameraFoV() const;
  void setCameraFoV(float degrees);
  float minCameraFoV() const { return 30.0f; }
  float maxCameraFoV() const { return 70.0f; }
  float cameraFoVStep() const { return 5.0f; }
  GeoCoordinateString::Format positionFormat() const { return m_positionFormat; }
  void setPositionFormat(GeoCoordinateString::Format format);
  int positionDigits() const { return m_positionDigits; }
  void setPositionDigits(int digits);
  PositionType positionType() const { return m_positionType; }
  void setPositionType(PositionType type);
  QString clientId() const { return m_clientId; }
  // Why the last write of the file failed, for the person who changed a
  // setting; empty after a write that succeeded.
  QString saveError() const { return m_saveError; }

signals:
  void attachedChanged();
  void autoSerializeChanged();
  void autoShowHintChanged();
  void pixelErrorChanged();
  void cameraFoVChanged();
  void positionFormatChanged();
  void positionDigitsChanged();
  void positionTypeChanged();
  void clientIdChanged();
  void saveErrorChanged();

private:
  // The attached engine's renderer; null when detached or when the engine's
  // start-up failed.
  KorvaneRendererAPI* renderer() const;
  void newClientId();
  void serializeIfAutomatic();
  void setSaveError(const QString& error);

  KorvaneApplication* m_application = nullptr;
  bool m_autoSerialize = true;
  bool m_autoShowHint = true;
  GeoCoordinateString::Format m_positionFormat = GeoCoordinateString::LatLon_D;
  int m_positionDigits = 3;
  PositionType m_positionType = Camera;
  QString m_clientId;
  QString m_saveError;
};

} // namespace qmlbridge
