#include "bridge/core/Settings.h"

#include "app/common/EnumHelpers.h"
#include "app/common/GlobalConfig.h"
#include "app/common/WholeFile.h"
#include "bridge/core/QmlBridge.h"
#include "bridge/core/SettingsFile.h"
#include "engine/facade/KorvaneApplication.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"

#include <QUuid>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cmath>
#include <stdexcept>

namespace qmlbridge {

namespace {

const float DetachedPixelError = 1.0f;
const float DetachedCameraFoV = 60.0f;

} // namespace

const unsigned int Settings::s_currentSettingsVersion = 1;

Settings::Settings(QObject* parent) : QObject(parent) { deserialize(); }

void Settings::attach(KorvaneApplication* application) {
  m_application = application;
  emit attachedChanged();
}

void Settings::detach() {
  m_application = nullptr;
  emit attachedChanged();
}

KorvaneRendererAPI* Settings::renderer() const {
  if (!m_application)
    return nullptr;
  try {
    return m_application->getKorvaneRendererAPI();
  } catch (const std::exception&) {
    // The engine never started: a property read from QML must not throw.
    return nullptr;
  }
}

std::string Settings::getSettingsPath() const {
  const char* name = QmlBridge::isDevUtils() ? "settings-dev-utils.cfg" : "settings.cfg";
  return (boost::filesystem::path(GlobalConfig::instance()->applicationDataPath) / name).string();
}

void Settings::serializeIfAutomatic() {
  if (m_autoSerialize)
    serialize();
}

namespace {

// Valid UTF-8 without control characters: what the settings file can give
// back as it was written.
bool isPlainText(const std::string& text) {
  const QString decoded = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  if (decoded.toUtf8() != QByteArray(text.data(), static_cast<int>(text.size())))
    return false;
  for (const QChar c : decoded)
    if (c.category() == QChar::Other_Control)
      return false;
  return true;
}

} // namespace

void Settings::newClientId() {
  m_clientId = QUuid::createUuid().toString();
  emit clientIdChanged();
}

void Settings::serialize() {
  if (!m_application)
    return;
  try {
    // Without a renderer there is no pixel error to write; writing a stand-in
    // would replace the user's stored one.
    KorvaneRendererAPI* r = renderer();
    if (!r)
      return;
    SettingsFileContent content;
    content.version = static_cast<int>(s_currentSettingsVersion);
    content.autoShowHint = m_autoShowHint;
    content.pixelError = r->getPixelError();
    content.positionFormat = enumToString(GeoCoordinateString::staticMetaObject, "Format", m_positionFormat, "");
    content.positionDigits = m_positionDigits;
    content.positionType = enumToString(staticMetaObject, "PositionType", m_positionType, "");
    content.identity = m_clientId.toUtf8().toStdString();
    const std::string bytes = writeSettingsFile(content);

    // A killed program or a full disk leaves the old file whole.
    QString error;
    if (!wholefile::replace(QString::fromStdString(getSettingsPath()),
                            QByteArray(bytes.data(), static_cast<int>(bytes.size())), &error)) {
      LOG_ERROR("cannot write the settings file " << getSettingsPath() << ": " << error.toStdString());
      setSaveError(error);
    } else {
      setSaveError(QString());
    }
  } catch (const std::exception& failure) {
    // A settings file that cannot be written changes nothing but is said.
    LOG_ERROR("cannot write the settings file: " << failure.what());
    setSaveError(QString::fromLocal8Bit(failure.what()));
  }
}

void Settings::setSaveError(const QString& error) {
  // Said where the setting was changed: the stored settings stay as they
  // were, the changed one holds until the program ends.
  const QString text = error.isNull()
                           ? QString()
                           : tr("Einstellungen nicht gespeichert (%1); gespeichert bleibt, was vorher galt")
                                 .arg(error.isEmpty() ? tr("Schreibfehler") : error);
  if (text == m_saveError)
    return;
  m_saveError = text;
  emit saveErrorChanged();
}

void Settings::deserialize() {
  const bool wasAutoSerialize = m_autoSerialize;
  if (wasAutoSerialize) {
    m_autoSerialize = false;
    emit autoSerializeChanged();
  }

  bool write = false;
  try {
    const SettingsFileContent content = readSettingsFile(getSettingsPath());

    // Checked before anything is applied, so a discarded file changes nothing.
    if (content.version != static_cast<int>(s_currentSettingsVersion))
      throw std::runtime_error("discarding settings from previous, incompatible version");

    if (content.autoShowHint && *content.autoShowHint != m_autoShowHint) {
      m_autoShowHint = *content.autoShowHint;
      emit autoShowHintChanged();
    }

    KorvaneRendererAPI* r = renderer();
    const float pixelError = content.pixelError.value_or(r ? r->getPixelError() : DetachedPixelError);
    if (pixelError > 0 && std::isfinite(pixelError) && r && r->getPixelError() != pixelError) {
      r->setPixelError(pixelError);
      emit pixelErrorChanged();
    }

    const auto format = static_cast<GeoCoordinateString::Format>(stringToEnum(
        GeoCoordinateString::staticMetaObject, "Format", content.positionFormat, GeoCoordinateString::LatLon_D));
    if (format != m_positionFormat) {
      m_positionFormat = format;
      emit positionFormatChanged();
    }

    // Like the setter: a number of digits no read-out can show is ignored.
    const int digits = content.positionDigits.value_or(m_positionDigits);
    if (digits != m_positionDigits && GeoCoordinateString::digitsInRange(digits)) {
      m_positionDigits = digits;
      emit positionDigitsChanged();
    }

    const auto type =
        static_cast<PositionType>(stringToEnum(staticMetaObject, "PositionType", content.positionType, Camera));
    if (type != m_positionType) {
      m_positionType = type;
      emit positionTypeChanged();
    }

    if (content.identity.empty()) {
      newClientId();
      write = true;
    } else if (!isPlainText(content.identity)) {
      // Written back as it is, a control character makes the whole file
      // unreadable at the next start; only the identity is replaced.
      LOG_WARNING(0, "the identity in the settings file " << getSettingsPath()
                                                          << " is not plain text; a new one replaces it");
      newClientId();
      write = true;
    } else {
      const QString id = QString::fromUtf8(content.identity.data(), static_cast<int>(content.identity.size()));
      if (id != m_clientId) {
        m_clientId = id;
        emit clientIdChanged();
      }
    }
  } catch (const std::exception& e) {
    // No file, an unreadable one or one of another version: start afresh.
    boost::system::error_code error;
    if (boost::filesystem::exists(getSettingsPath(), error))
      LOG_WARNING(0, "discarding the settings file " << getSettingsPath() << ": " << e.what());
    newClientId();
    write = true;
  }

  if (m_autoSerialize != wasAutoSerialize) {
    m_autoSerialize = wasAutoSerialize;
    emit autoSerializeChanged();
  }
  if (write)
    serialize();
}

void Settings::setAutoSerialize(bool autoSerialize) {
  if (autoSerialize == m_autoSerialize)
    return;
  m_autoSerialize = autoSerialize;
  emit autoSerializeChanged();
}

void Settings::setAutoShowHint(bool autoShowHint) {
  if (autoShowHint == m_autoShowHint)
    return;
  m_autoShowHint = autoShowHint;
  serializeIfAutomatic();
  emit autoShowHintChanged();
}

float Settings::pixelError() const {
  KorvaneRendererAPI* r = renderer();
  return r ? r->getPixelError() : DetachedPixelError;
}

void Settings::setPixelError(float pixelError) {
  // Also refuses NaN; an infinite error would draw no terrain at all.
  if (!(pixelError > 0) || !std::isfinite(pixelError))
    return;
  KorvaneRendererAPI* r = renderer();
  if (!r || r->getPixelError() == pixelError)
    return;
  r->setPixelError(pixelError);
  serializeIfAutomatic();
  emit pixelErrorChanged();
}

float Settings::cameraFoV() const {
  KorvaneRendererAPI* r = renderer();
  return r ? r->getVerticalFoV() : DetachedCameraFoV;
}

void Settings::setCameraFoV(float degrees) {
  // The camera's projection has no sense outside this open range (and NaN).
  if (!(degrees > 0 && degrees < 180))
    return;
  KorvaneRendererAPI* r = renderer();
  if (!r || r->getVerticalFoV() == degrees)
    return;
  r->setVerticalFoV(degrees);
  serializeIfAutomatic();
  emit cameraFoVChanged();
}

void Settings::setPositionFormat(GeoCoordinateString::Format format) {
  if (format == m_positionFormat)
    return;
  m_positionFormat = format;
  serializeIfAutomatic();
  emit positionFormatChanged();
}

void Settings::setPositionDigits(int digits) {
  if (digits == m_positionDigits || !GeoCoordinateString::digitsInRange(digits))
    return;
  m_positionDigits = digits;
  serializeIfAutomatic();
  emit positionDigitsChanged();
}

void Settings::setPositionType(PositionType type) {
  if (type == m_positionType)
    return;
  m_positionType = type;
  serializeIfAutomatic();
  emit positionTypeChanged();
}

} // namespace qmlbridge
