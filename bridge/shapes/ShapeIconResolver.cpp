#include "bridge/shapes/ShapeIconResolver.h"

#include "bridge/shapes/ShapeCollection.h"
#include "bridge/shapes/ShapeObject.h"

namespace qmlbridge {

namespace {

struct IconEntry {
  const char* category;
  const char* attribute; // null: the category alone decides
  const char* value;
  const char* diary;
  const char* configuration;
};

const IconEntry s_icons[] = {
    {"Pisten", "difficulty", "Blau (leicht)", "icons/diaries_lifticons/diarieicon_pisten_blue.png",
     "icons/configuration_navi/config_pisten_blue.png"},
    {"Pisten", "difficulty", "Rot (mittel)", "icons/diaries_lifticons/diarieicon_pisten_red.png",
     "icons/configuration_navi/config_pisten_red.png"},
    {"Pisten", "difficulty", "Schwarz (schwer)", "icons/diaries_lifticons/diarieicon_pisten_black.png",
     "icons/configuration_navi/config_pisten_black.png"},
    {"Pisten", "difficulty", "Skiroute", "icons/diaries_lifticons/diarieicon_pisten_skiroute.png",
     "icons/configuration_navi/config_pisten_skiroute.png"},
    {"Lifte", "type", "Schlepplift", "icons/diaries_lifticons/diarieicon_lifte_drag.png",
     "icons/configuration_navi/config_lifte_drag.png"},
    {"Lifte", "type", "Sessellift", "icons/diaries_lifticons/diarieicon_lifte_chair.png",
     "icons/configuration_navi/config_lifte_chair.png"},
    {"Lifte", "type", "Gondel", "icons/diaries_lifticons/diarieicon_lifte_gondola.png",
     "icons/configuration_navi/config_lifte_gondola.png"},
    {"Lifte", "type", "Gruppenumlaufbahn", "icons/diaries_lifticons/diarieicon_lifte_gub.png",
     "icons/configuration_navi/config_lifte_gub.png"},
    {"Lifte", "type", "Pendelbahn", "icons/diaries_lifticons/diarieicon_lifte_cablecar.png",
     "icons/configuration_navi/config_lifte_cablecar.png"},
    {"Lifte", "type", "Standseilbahn", "icons/diaries_lifticons/diarieicon_lifte_cograilway.png",
     "icons/configuration_navi/config_lifte_cograilway.png"},
    {"Skihütte", nullptr, nullptr, "icons/configuration_navi/config_huetten.png",
     "icons/configuration_navi/config_huetten.png"},
};

} // namespace

ShapeIconResolver::ShapeIconResolver(QObject* parent) : QObject(parent) {}

QString ShapeIconResolver::resolve(ShapeObject* shapeObject, IconType iconType) const {
  if (!shapeObject)
    return QString();
  const QString category = shapeObject->getAttributeValue(QStringLiteral("category"));
  for (const IconEntry& entry : s_icons) {
    if (category != QString::fromUtf8(entry.category))
      continue;
    if (entry.attribute &&
        shapeObject->getAttributeValue(QString::fromUtf8(entry.attribute)) != QString::fromUtf8(entry.value))
      continue;
    return QString::fromUtf8(iconType == Diary ? entry.diary : entry.configuration);
  }
  return QString("");
}

QString ShapeIconResolver::resolve(ShapeCollection* collection, IconType iconType) const {
  if (!collection || collection->shapeCount() == 0)
    return QString("");
  return resolve(collection->shape(collection->shapeCount() == 1 ? 0 : 1), iconType);
}

} // namespace qmlbridge
