/*
 * Wraps a type or origin key in an object whose name is the key's translation. The constructor
 * stores the key, and name() looks it up in the installed translators under the context that the
 * key table uses as well. No translated text is kept, so after a language change it is enough that
 * languageUpdate() makes bindings read the name again.
 */
#include "bridge/tracks/TrackKeyObjects.h"

#include <QCoreApplication>

namespace qmlbridge {

namespace {
// The keys the engine knows, listed for the translation sources only: a
// key's shown name is looked up at every read.
[[maybe_unused]] const char* const kKeyNames[] = {
    QT_TRANSLATE_NOOP("TrackManagerAPI", "Undefined"),     QT_TRANSLATE_NOOP("TrackManagerAPI", "Bicycle"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "MTB"),           QT_TRANSLATE_NOOP("TrackManagerAPI", "RacingCycle"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "ViaFerrata"),    QT_TRANSLATE_NOOP("TrackManagerAPI", "Hike"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "MountainHike"),  QT_TRANSLATE_NOOP("TrackManagerAPI", "AlpineTour"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "SkiTour"),       QT_TRANSLATE_NOOP("TrackManagerAPI", "AlpineSkiing"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "Jogging"),       QT_TRANSLATE_NOOP("TrackManagerAPI", "Flight"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "Other"),         QT_TRANSLATE_NOOP("TrackManagerAPI", "UserTracking"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "GPXImport"),     QT_TRANSLATE_NOOP("TrackManagerAPI", "IGCImport"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "Planned"),       QT_TRANSLATE_NOOP("TrackManagerAPI", "Shared"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "MLTSession"),    QT_TRANSLATE_NOOP("TrackManagerAPI", "GroupOwn"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "GroupImported"), QT_TRANSLATE_NOOP("TrackManagerAPI", "GroupShared"),
    QT_TRANSLATE_NOOP("TrackManagerAPI", "GroupMLT"),
};
} // namespace

TrackType::TrackType(const std::string& key, QObject* parent) : QObject(parent), m_key(key) {}

// The context must match the one in the table, or the lookup misses. Qt then returns the source
// text, so a key without a translation shows as itself.
QString TrackType::name() const { return QCoreApplication::translate("TrackManagerAPI", m_key.c_str()); }

TrackOrigin::TrackOrigin(const std::string& key, QObject* parent) : QObject(parent), m_key(key) {}

// Shares its context with the types, so a type and an origin with the same key show the same text.
QString TrackOrigin::name() const { return QCoreApplication::translate("TrackManagerAPI", m_key.c_str()); }

} // namespace qmlbridge
