#include "bridge/tracks/TrackKeyObjects.h"

#include <QCoreApplication>

namespace qmlbridge {

TrackType::TrackType(const std::string& key, QObject* parent) : QObject(parent), m_key(key) {}

QString TrackType::name() const { return QCoreApplication::translate("TrackManagerAPI", m_key.c_str()); }

TrackOrigin::TrackOrigin(const std::string& key, QObject* parent) : QObject(parent), m_key(key) {}

QString TrackOrigin::name() const { return QCoreApplication::translate("TrackManagerAPI", m_key.c_str()); }

} // namespace qmlbridge
