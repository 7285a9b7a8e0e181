#pragma once
// The menus read once from the MENU_STRUCTURE sections of the dataset
// configuration, built for every supported language; a language change only
// switches the listings handed out.
//
// Threads: no locks. Listings never change after construction; the current
// language changes on the thread that selects a language, so callers read
// listings on that thread.

#include "engine/foundation/framework/SubsystemAPIProvider.h"
#include "engine/regions/MenuStructureAPI.h"

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <string>

class ConfigurationAPI;
class INIFile;
class InternationalizationAPI;

class INIMenuStructure : public MenuStructureAPI {
public:
  // Throws std::runtime_error "Failed to initialize MenuStructure from INI."
  // when a definition the menus need is inconsistent.
  INIMenuStructure(std::shared_ptr<ConfigurationAPI> configuration,
                   std::shared_ptr<InternationalizationAPI> languages);
  ~INIMenuStructure() override;

  const MenuListing& getMainMenu(bool landscape) const override;
  const MenuListing& getSubMenu(const std::string& name) const override;
  bool hasQuickLinkMenu(const std::string& key) const override;
  const MenuListing& getQuickLinkMenu(const std::string& key) const override;

  void onLanguageChange(const std::string& language);

private:
  using Listings = std::map<std::string, MenuListing>; // by language

  bool loadFromINI(const INIFile& ini);
  bool loadMenuDefinition(const INIFile& ini, const std::string& name, Listings& listings) const;
  bool setupQuickLinkMenu(const INIFile& ini, const std::string& name);
  const MenuListing& current(const Listings& listings) const;
  std::string quickLinkName(const std::string& key) const;
  std::string translated(const std::map<std::string, std::string>& table, const std::string& language) const;

  Listings m_mainMenus;
  Listings m_landscapeMenus;
  std::map<std::string, std::string> m_quickLinkMapping; // key to menu name
  std::string m_defaultQuickLinkMenu;
  std::map<std::string, Listings> m_quickLinkMenus;
  std::map<std::string, Listings> m_subMenus;
  boost::signals2::scoped_connection m_languageConnection;
  std::string m_currentLanguage;
  std::string m_fallbackLanguage;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<InternationalizationAPI> m_languages;
};

class INIMenuStructureProvider : public SubsystemAPIProvider<MenuStructureAPI> {
public:
  INIMenuStructureProvider();

protected:
  bool createAPIInstance(std::shared_ptr<Subsystem> subsystem, std::shared_ptr<MenuStructureAPI>& out) override;
};
