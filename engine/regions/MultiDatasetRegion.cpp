/*
 * Reads one group of the regions file into a region record, filling many gaps from related
 * settings or fixed defaults. regionSections finds the group names, and the constructor then reads
 * one group, ending with the texts in the group's own language. Later language switches reread
 * those texts through the stored pointer, so the INIFile must outlive the record.
 */
#include "engine/regions/MultiDatasetRegion.h"

#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/math/Pi.h"

#include <cctype>
#include <climits>
#include <set>
#include <sstream>

namespace {

using korvanemath::kPi;

// The length test comes first because the unsigned subtraction would wrap around for a text
// shorter than the tail.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "( a=b , c=d )": an opening character, then words each followed by one
// separator character. Only words actually read are taken, so the end of
// the text adds no entry.
std::vector<std::string> parenthesisedStyles(const std::string& text) {
  std::vector<std::string> styles;
  std::istringstream in(text);
  char open = 0;
  in >> open;
  // Words end at white space alone, so the separators need spaces around them: "( a=b , c=d )"
  // gives two styles, but "(a=b,c=d)" gives the single word "a=b,c=d)".
  while (in) {
    std::string word;
    if (!(in >> word))
      break;
    styles.push_back(word);
    char separator = 0;
    in >> separator;
  }
  return styles;
}

} // namespace

MultiDatasetRegion::MultiDatasetRegion(const std::string& section, const INIFile& configuration)
    : m_configuration(&configuration), m_section(section) {
  const INIFile& ini = configuration;
  m_assetPath = ini.getString("ASSET_PATH", "");

  m_name = ini.getString(key("NAME"), "unnamed");
  // NAME has to be read first, as it stands in for a missing REGION_NAME.
  m_regionName = ini.getString(key("REGION_NAME"), m_name);
  m_surroundingName = ini.getString(key("SURROUNDING_NAME"), "");
  m_serverName = ini.getString(key("SERVER_NAME"), "");
  m_serverPort = ini.getInt(key("SERVER_PORT"), 80, INT_MIN, INT_MAX);
  m_httpProtocol = ini.getBool(key("HTTP_PROTOCOL"), true);
  m_statelessProtocol = ini.getBool(key("STATELESS_PROTOCOL"), false);
  m_collectionId = ini.getString(key("COLLECTION_ID"), "");
  // Without a prefix of its own, a collection with the id "12" gets "12_".
  m_collectionPrefix = ini.getString(key("COLLECTION_PREFIX"), m_collectionId + "_");
  m_languageId = ini.getString(key("LANGUAGE_ID"), "");
  m_boundingBoxName = ini.getString(key("BBNAME"), "");
  m_diskCachePath = ini.getString(key("DISKCACHE_PATH"), "");

  m_ignoredPersistentFiles = ini.getGroup<std::string>(key("IGNORE_PERSISTENT_FILE"));
  m_terrainStyles = ini.getGroup<std::string>(key("TERRAIN_STYLES"));
  m_countries = ini.getGroup<std::string>(key("COUNTRY"));

  m_category = ini.getString(key("CATEGORY"), "");
  // The name's ending decides when no category is given: "alps_ski" becomes "ski", and a name with
  // neither ending becomes "trekking".
  if (m_category.empty()) {
    if (endsWith(m_name, "_mtb"))
      m_category = "mtb";
    else if (endsWith(m_name, "_ski"))
      m_category = "ski";
    else
      m_category = "trekking";
  }

  // A lone entry starting with a parenthesis packs the whole list into one string; otherwise the
  // group already holds one style per entry.
  if (m_terrainStyles.size() == 1 && !m_terrainStyles.front().empty() && m_terrainStyles.front()[0] == '(')
    m_terrainStyles = parenthesisedStyles(m_terrainStyles.front());
  // Checked after the unpacking, so a parenthesised list without any words also gets the default
  // style.
  if (m_terrainStyles.empty())
    m_terrainStyles.push_back("summer=texturemap");

  m_localDatasets = ini.getGroup<std::string>(key("LOCAL_DATASET"));
  m_localDatasetEncryption = ini.getGroup<bool>(key("LOCAL_DATASET_ENCRYPTION"));

  m_imageName = ini.getString(key("IMAGENAME"), "");
  m_detailImageName = ini.getString(key("DETAILIMAGENAME"), "");
  // Derives the detail image by widening the first underscore: "tyrol_summer.jpg" becomes
  // "tyrol_detail_summer.jpg". A name without an underscore is used for both images.
  if (m_detailImageName.empty()) {
    m_detailImageName = m_imageName;
    const std::size_t underscore = m_detailImageName.find('_');
    if (underscore != std::string::npos)
      m_detailImageName.replace(underscore, 1, "_detail_");
  }

  m_cameraPosition = ini.get(ini_parameters::IniParameter<Vector3<double>>(key("CAMERA_POS")));
  // The file gives the camera angles in degrees and the record keeps radians, so 90 is stored as
  // about 1.571.
  m_cameraHeading = ini.getFloat(key("CAMERA_HEADING")) * static_cast<float>(kPi / 180.0);
  m_cameraPitch = ini.getFloat(key("CAMERA_PITCH")) * static_cast<float>(kPi / 180.0);

  m_ellipsoidUtmZone = ini.getInt(key("ELLIPSOID_UTM"));
  m_ellipsoidCenter = ini.get(ini_parameters::IniParameter<Vector3<double>>(key("ELLIPSOID_CENTER")));
  m_ellipsoidLengths = Vector3<double>(ini.getDouble(key("ELLIPSOID_LENGTHX")), ini.getDouble(key("ELLIPSOID_LENGTHY")),
                                       ini.getDouble(key("ELLIPSOID_LENGTHZ")));
  m_ellipsoidRotation = ini.getFloat(key("ELLIPSOID_ROTATION"));

  m_mapMarkerPosition =
      ini.get(ini_parameters::IniParameter<Vector2<double>>(key("MAP_MARKER_POS"), Vector2<double>(91, 181)));
  m_mapStrokeColor = ini.getString(key("MAP_STROKE_COLOR"), "");
  m_mapShadowColor = ini.getString(key("MAP_SHADOW_COLOR"), "");
  if (m_mapShadowColor.empty())
    m_mapShadowColor = "#ff000000";

  m_sortIndex = ini.get(ini_parameters::IniParameter<int>(key("SORT_INDEX"), 0));

  // Gives each local dataset a flag at its own index: three datasets with one flag get two more,
  // both false.
  if (m_localDatasetEncryption.size() < m_localDatasets.size())
    m_localDatasetEncryption.resize(m_localDatasets.size(), false);

  m_regionState = 0;
  switchToLanguage(m_languageId);
}

// The language id is appended in upper case, so "de" reads TITLE_DE, while an empty id reads plain
// TITLE. An empty text leaves the field as it was, which may be the previous language's, and turns
// the result false.
bool MultiDatasetRegion::switchToLanguage(const std::string& languageId) {
  std::string suffix;
  if (!languageId.empty()) {
    suffix = "_";
    for (char c : languageId)
      suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const INIFile& ini = *m_configuration;
  bool complete = true;
  auto take = [&](const char* name, std::string& field) {
    const std::string text = ini.getString(key(name + suffix));
    if (text.empty()) {
      complete = false;
      return false;
    }
    field = text;
    return true;
  };
  take("TITLE", m_title);
  // TITLE must be taken before this, since it replaces a missing display name. The result still
  // counts the display name as missing.
  if (!take("DISPLAY_NAME", m_displayName))
    m_displayName = m_title;
  take("FEATURELIST", m_featureList);
  take("DESCRIPTION", m_description);
  take("WEATHER_URL", m_weatherUrl);
  return complete;
}

// The group is the part before the first slash: "alps/NAME" and "alps/TITLE" give "alps" once, and
// a key without a slash, such as ASSET_PATH, gives none. The set's sorting also fixes the order in
// which regions get their indices.
std::vector<std::string> MultiDatasetRegion::regionSections(const INIFile& configuration) {
  std::set<std::string> sections;
  for (const std::string& name : configuration.getKeys()) {
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos)
      sections.insert(name.substr(0, slash));
  }
  return std::vector<std::string>(sections.begin(), sections.end());
}
