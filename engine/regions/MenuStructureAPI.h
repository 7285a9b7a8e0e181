#pragma once
// The menus of the interface: a main menu and its landscape variant, named
// submenus and quick-link menus, each a list of entries whose texts are in
// the current interface language.

#include <string>
#include <vector>

class MenuEntry {
public:
  MenuEntry(std::string label, std::string sublabel, std::string icon, std::string image, std::string linkType,
            std::string linkData, unsigned minRow, unsigned maxRow, unsigned minColumn, unsigned maxColumn,
            std::string type)
      : m_label(std::move(label)), m_sublabel(std::move(sublabel)), m_icon(std::move(icon)),
        m_image(std::move(image)), m_linkType(std::move(linkType)), m_linkData(std::move(linkData)),
        m_minRow(minRow), m_maxRow(maxRow), m_minColumn(minColumn), m_maxColumn(maxColumn),
        m_type(std::move(type)) {}

  const std::string& getLabel() const { return m_label; }
  const std::string& getSublabel() const { return m_sublabel; }
  const std::string& getIcon() const { return m_icon; }
  const std::string& getImage() const { return m_image; }
  const std::string& getLinkType() const { return m_linkType; }
  const std::string& getLinkData() const { return m_linkData; }
  // Grid bounds, handed to the interface as written.
  unsigned getMinRow() const { return m_minRow; }
  unsigned getMaxRow() const { return m_maxRow; }
  unsigned getMinColumn() const { return m_minColumn; }
  unsigned getMaxColumn() const { return m_maxColumn; }
  const std::string& getType() const { return m_type; }

private:
  std::string m_label;
  std::string m_sublabel;
  std::string m_icon;
  std::string m_image;
  std::string m_linkType;
  std::string m_linkData;
  unsigned m_minRow;
  unsigned m_maxRow;
  unsigned m_minColumn;
  unsigned m_maxColumn;
  std::string m_type;
};

// One menu in one language, entries in insertion order.
class MenuListing {
public:
  void appendMenuEntry(const MenuEntry& entry) { m_entries.push_back(entry); }
  unsigned getMenuEntryCount() const { return static_cast<unsigned>(m_entries.size()); }
  const MenuEntry& getMenuEntry(unsigned index) const { return m_entries.at(index); }
  const std::vector<MenuEntry>& getMenuEntries() const { return m_entries; }

private:
  std::vector<MenuEntry> m_entries;
};

class MenuStructureAPI {
public:
  virtual ~MenuStructureAPI() = default;

  // Listings of the current language; a language without one throws
  // std::runtime_error.
  virtual const MenuListing& getMainMenu(bool landscape) const = 0;
  // Unknown names give an empty listing.
  virtual const MenuListing& getSubMenu(const std::string& name) const = 0;
  virtual bool hasQuickLinkMenu(const std::string& key) const = 0;
  virtual const MenuListing& getQuickLinkMenu(const std::string& key) const = 0;
};

// Registers the provider of the INI menu structure (engine_regions).
void registerMenuStructureAPIProviders();
