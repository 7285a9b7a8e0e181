/*
 * Builds menu listings from parallel configuration lists and hands out the one for the current
 * language. The constructor loads the main, landscape, sub and quick link menus through
 * loadMenuDefinition, which resolves the translated texts once per available language. The getters
 * then only pick a menu by name or key and let current() choose the language. Errors in main,
 * landscape, sub or default quick link menus make construction throw, whereas a bad quick link
 * mapping is logged and skipped.
 */
#include "engine/regions/INIMenuStructure.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/AssociativeArray.h"
#include "engine/foundation/util/Log.h"

#include <boost/algorithm/string/split.hpp>

#include <stdexcept>

namespace {

const std::string kUnsupportedLanguage = "Unsupported language requested from MenuStructureAPI";

// Cuts a list that is too long as well as padding one that is too short.
template <typename T> void fit(std::vector<T>& values, std::size_t n, const T& fill) { values.resize(n, fill); }

// split yields an empty piece between adjacent separators and at the ends; these are dropped, so
// "a,,b," gives a and b.
std::vector<std::string> splitDroppingEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, [separator](char c) { return c == separator; });
  std::vector<std::string> kept;
  for (auto& piece : pieces)
    if (!piece.empty())
      kept.push_back(piece);
  return kept;
}

} // namespace

INIMenuStructure::INIMenuStructure(std::shared_ptr<ConfigurationAPI> configuration,
                                   std::shared_ptr<InternationalizationAPI> languages)
    : m_configuration(std::move(configuration)), m_languages(std::move(languages)) {
  m_currentLanguage = m_languages->getCurrentLanguageID();
  // Both languages must be set before loading, because untranslated texts are filed under the
  // fallback. The fallback then stays at the language of construction, whatever is selected later.
  m_fallbackLanguage = m_currentLanguage;
  if (!loadFromINI(m_configuration->getConfiguration()))
    throw std::runtime_error("Failed to initialize MenuStructure from INI.");
  m_languageConnection =
      m_languages->connectLanguageChangeSlot([this](const std::string& language) { onLanguageChange(language); });
}

INIMenuStructure::~INIMenuStructure() = default;

// Tries the requested language, then the fallback, then the first key in sorted order. With
// de=Karte and en=Map, a request for fr gives Map if the fallback is en, and Karte if it is es.
std::string INIMenuStructure::translated(const std::map<std::string, std::string>& table,
                                         const std::string& language) const {
  if (table.empty()) {
    LOG_ERROR("Failed condition: translationTable.size()");
    return {};
  }
  auto it = table.find(language);
  if (it == table.end())
    it = table.find(m_fallbackLanguage);
  if (it == table.end())
    it = table.begin();
  return it->second;
}

// The number of labels sets the number of entries. Link types and link data must match it exactly,
// icons and types must match or be absent altogether, and the remaining lists are cut or padded.
// The listings are touched only after these checks, so a failure leaves them as they were. A
// section without any lists succeeds with an empty listing for each language.
bool INIMenuStructure::loadMenuDefinition(const INIFile& ini, const std::string& name, Listings& listings) const {
  // The name LANDSCAPE reads from MENU_STRUCTURE_LANDSCAPE; an empty name reads the main section.
  const std::string section = name.empty() ? "MENU_STRUCTURE" : "MENU_STRUCTURE_" + name;
  auto list = [&](const char* key) { return ini.getGroup<std::string>(section + "/" + key); };
  auto numbers = [&](const char* key) { return ini.getGroup<unsigned>(section + "/" + key); };

  const std::vector<std::string> labels = list("MENU_ENTRY_LABEL");
  std::vector<std::string> sublabels = list("MENU_ENTRY_SUBLABEL");
  std::vector<std::string> icons = list("MENU_ENTRY_ICON");
  std::vector<std::string> images = list("MENU_ENTRY_IMAGE");
  const std::vector<std::string> linkTypes = list("MENU_ENTRY_LINK_TYPE");
  const std::vector<std::string> linkData = list("MENU_ENTRY_LINK_DATA");
  std::vector<unsigned> minRows = numbers("MENU_ENTRY_MIN_ROW");
  std::vector<unsigned> maxRows = numbers("MENU_ENTRY_MAX_ROW");
  std::vector<unsigned> minColumns = numbers("MENU_ENTRY_MIN_COL");
  std::vector<unsigned> maxColumns = numbers("MENU_ENTRY_MAX_COL");
  std::vector<std::string> types = list("MENU_ENTRY_TYPE");
  const std::size_t n = labels.size();

  fit(sublabels, n, std::string());
  if (types.empty())
    types.assign(n, "AX_Button");
  if (icons.empty())
    icons.assign(n, "");
  if (icons.size() != n || linkTypes.size() != n || linkData.size() != n || types.size() != n) {
    LOG_ERROR("Inconsistent INI file specification - array sizes of MENU_STRUCTURE arrays differ.");
    return false;
  }
  fit(minRows, n, 0u);
  fit(maxRows, n, 0u);
  fit(minColumns, n, 0u);
  fit(maxColumns, n, 0u);
  fit(images, n, std::string());

  using Table = std::map<std::string, std::string>;
  auto tableOf = [this](const std::string& text) {
    Table table;
    // A text without '=' is plain and becomes a table with one entry, which translated() then
    // returns for every language. A text with '=' that does not parse is treated the same way,
    // after clearing whatever the parser may have left in the table.
    if (text.find('=') == std::string::npos || !parseAssociativeArray(text, table)) {
      table.clear();
      table[m_fallbackLanguage] = text;
    }
    return table;
  };
  std::vector<Table> labelTables, sublabelTables, linkTables;
  for (std::size_t i = 0; i < n; ++i) {
    labelTables.push_back(tableOf(labels[i]));
    sublabelTables.push_back(tableOf(sublabels[i]));
    linkTables.push_back(tableOf(linkData[i]));
  }

  for (const std::string& language : m_languages->listAvailableLanguages()) {
    // operator[] creates the listing even when there are no entries, so each available language
    // has a key that current() and onLanguageChange can find.
    MenuListing& listing = listings[language];
    for (std::size_t i = 0; i < n; ++i)
      listing.appendMenuEntry(MenuEntry(translated(labelTables[i], language), translated(sublabelTables[i], language),
                                        icons[i], images[i], linkTypes[i], translated(linkTables[i], language),
                                        minRows[i], maxRows[i], minColumns[i], maxColumns[i], types[i]));
  }
  return true;
}

// Several keys, and the default, may name the same menu, so one that is already loaded counts as
// success. The local listings keep a failed definition out of m_quickLinkMenus.
bool INIMenuStructure::setupQuickLinkMenu(const INIFile& ini, const std::string& name) {
  if (m_quickLinkMenus.count(name))
    return true;
  Listings listings;
  if (!loadMenuDefinition(ini, name, listings))
    return false;
  m_quickLinkMenus[name] = std::move(listings);
  return true;
}

bool INIMenuStructure::loadFromINI(const INIFile& ini) {
  if (!loadMenuDefinition(ini, "", m_mainMenus))
    return false;
  if (!loadMenuDefinition(ini, "LANDSCAPE", m_landscapeMenus))
    return false;
  // The main menus must be loaded before this, as they stand in when no landscape entries are
  // defined. Looking at the first language is enough, because each language receives the same
  // number of entries.
  if (m_landscapeMenus.empty() || m_landscapeMenus.begin()->second.getMenuEntryCount() == 0)
    m_landscapeMenus = m_mainMenus;

  for (const std::string& name : ini.getGroup<std::string>("MENU_STRUCTURE/SUBMENU")) {
    Listings listings;
    if (!loadMenuDefinition(ini, name, listings)) {
      LOG_ERROR("Error setting up submenu named " << name);
      return false;
    }
    m_subMenus[name] = std::move(listings);
  }

  if (ini.hasParam("MENU_STRUCTURE/QUICKLINK_MENU_DEFAULT")) {
    m_defaultQuickLinkMenu = ini.getString("MENU_STRUCTURE/QUICKLINK_MENU_DEFAULT");
    if (!setupQuickLinkMenu(ini, m_defaultQuickLinkMenu)) {
      LOG_ERROR("Error setting up default quicklink menu.");
      return false;
    }
  }

  for (const std::string& mapping : ini.getGroup<std::string>("MENU_STRUCTURE/QUICKLINK_MENU")) {
    // A mapping reads keys:menu, so "a,b:TOOLS" maps both a and b to TOOLS. "a:" yields one piece
    // and "a:b:c" three, and both are ignored. If a key appears in several mappings, the last
    // valid one wins.
    const std::vector<std::string> pieces = splitDroppingEmpty(mapping, ':');
    if (pieces.size() != 2) {
      LOG_ERROR("Ignoring invalid quicklink menu mapping: " << mapping);
      continue;
    }
    const std::string& name = pieces[1];
    if (!setupQuickLinkMenu(ini, name)) {
      LOG_ERROR("Failed to load Quicklink menu definition from [MENU_STRUCTURE_" << name << "]");
      continue;
    }
    for (const std::string& key : splitDroppingEmpty(pieces[0], ','))
      m_quickLinkMapping[key] = name;
  }
  return true;
}

// Throws std::runtime_error when the listings lack the current language. The reference points into
// the given map, so the map must outlive its use.
const MenuListing& INIMenuStructure::current(const Listings& listings) const {
  const auto it = listings.find(m_currentLanguage);
  if (it == listings.end())
    throw std::runtime_error(kUnsupportedLanguage);
  return it->second;
}

const MenuListing& INIMenuStructure::getMainMenu(bool landscape) const {
  return current(landscape ? m_landscapeMenus : m_mainMenus);
}

const MenuListing& INIMenuStructure::getSubMenu(const std::string& name) const {
  // Static, so the reference returned for an unknown name stays valid after the call.
  static const MenuListing empty;
  const auto it = m_subMenus.find(name);
  if (it == m_subMenus.end()) {
    LOG_ERROR("No submenu definition for " << name);
    return empty;
  }
  return current(it->second);
}

// A key without a mapping resolves to the default menu, which makes hasQuickLinkMenu true for
// unknown keys once a default is loaded.
std::string INIMenuStructure::quickLinkName(const std::string& key) const {
  const auto it = m_quickLinkMapping.find(key);
  return it == m_quickLinkMapping.end() ? m_defaultQuickLinkMenu : it->second;
}

bool INIMenuStructure::hasQuickLinkMenu(const std::string& key) const {
  return m_quickLinkMenus.count(quickLinkName(key)) != 0;
}

const MenuListing& INIMenuStructure::getQuickLinkMenu(const std::string& key) const {
  static const MenuListing empty;
  const std::string name = quickLinkName(key);
  const auto it = m_quickLinkMenus.find(name);
  if (it == m_quickLinkMenus.end()) {
    LOG_ERROR("No quicklink menu definition for " << key << " (" << name << ")");
    return empty;
  }
  return current(it->second);
}

void INIMenuStructure::onLanguageChange(const std::string& language) {
  // The main menus serve as the list of supported languages. Refusing others here keeps the
  // previous language in use instead of letting the getters throw later.
  if (m_mainMenus.count(language))
    m_currentLanguage = language;
  else
    LOG_ERROR("Language " << language << " not supported by MenuStructureAPI.");
}

INIMenuStructureProvider::INIMenuStructureProvider()
    : SubsystemAPIProvider<MenuStructureAPI>("MenuStructureAPI", "vanilla") {
  addDependency("ConfigurationAPI");
  addDependency("InternationalizationAPI");
}

bool INIMenuStructureProvider::createAPIInstance(std::shared_ptr<Subsystem> subsystem,
                                                 std::shared_ptr<MenuStructureAPI>& out) {
  return createCatching(subsystem, true, [&] {
    SubsystemManager* manager = subsystem->getManager();
    std::shared_ptr<ConfigurationAPI> configuration = manager->leaseAPI<ConfigurationAPI>();
    std::shared_ptr<InternationalizationAPI> languages = manager->leaseAPI<InternationalizationAPI>();
    // The constructor throws on an inconsistent definition, in which case out is not assigned.
    out = std::make_shared<INIMenuStructure>(configuration, languages);
    return true;
  });
}

void registerMenuStructureAPIProviders() {
  static INIMenuStructureProvider theMenuStructureProvider;
}
