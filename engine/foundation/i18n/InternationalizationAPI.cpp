/*
 * Turns two settings into a fixed table of languages plus one changeable value, the current
 * language. The constructor fills the table once and nothing alters it later, so lookups scan it
 * without a lock; only the current language is guarded by the mutex. A selection checks the table,
 * stores the lower-case identifier and then fires the signal. File localization uses just the
 * name, the wanted language and the default, not the table.
 */
#include "engine/foundation/i18n/InternationalizationAPI.h"

#include "engine/foundation/config/FolderSettings.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/util/Log.h"

#include <boost/filesystem/operations.hpp>
#include <boost/signals2/signal.hpp>

#include <locale>

namespace fs = boost::filesystem;

const ini_parameters::IniParameter<std::string> SETTING_DEFAULT_LANGUAGE("DEFAULT_LANGUAGE", "en");

namespace {

const InternationalizationAPI::LanguageInfo kKnownLanguages[] = {
    {"de", "Deutsch"}, {"en", "English"}, {"it", "Italiano"}};

// The locale overload takes a plain char of either sign, unlike the one-argument C function, which
// needs a cast for bytes above 127.
std::string toLower(std::string text) {
  const std::locale locale;
  for (char& c : text)
    c = std::tolower(c, locale);
  return text;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  const std::locale locale;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(a[i], locale) != std::toupper(b[i], locale))
      return false;
  return true;
}

// The error_code form does not throw, so a missing or unreadable path counts as "no" and the
// search moves on to its next candidate.
bool isRegularFile(const fs::path& path) {
  boost::system::error_code ec;
  return fs::is_regular_file(path, ec);
}

} // namespace

struct InternationalizationAPI::Signal {
  boost::signals2::signal<void(const std::string&)> signal;
};

bool InternationalizationAPI::LanguageInfo::operator==(const LanguageInfo& other) const {
  return sameIgnoringCase(identifier, other.identifier);
}

// The default becomes current without a look at the supported list. The table keeps the order of
// the setting: "en, FR,DE" gives the pieces "en", "", "FR" and "DE", of which "en" and "de" are
// stored.
InternationalizationAPI::InternationalizationAPI(const INIFile& store) : m_languageChanged(std::make_unique<Signal>()) {
  m_defaultLanguage = store.get(SETTING_DEFAULT_LANGUAGE);
  m_currentLanguage = m_defaultLanguage;

  // Every comma and every blank separates on its own: "de, en" has an empty
  // piece between, which is skipped like any unknown one.
  const std::string supported = store.get(SETTING_SUPPORTED_LANGUAGES);
  std::string piece;
  auto take = [this](const std::string& text) {
    const std::string id = toLower(text);
    for (const LanguageInfo& known : kKnownLanguages)
      if (known.identifier == id)
        m_languages.push_back(known);
  };
  for (char c : supported) {
    if (c == ',' || c == ' ') {
      take(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator behind it, so the loop has not taken it yet.
  take(piece);
}

// Defined here because destroying the unique_ptr needs the complete Signal type, which the header
// only declares.
InternationalizationAPI::~InternationalizationAPI() = default;

bool InternationalizationAPI::selectLanguage(const std::string& id) {
  if (!supportsLanguage(id)) {
    LOG_ERROR("Language prefix " << toLower(id) << " not found.");
    return false;
  }
  const std::string current = toLower(id);
  {
    // The lock ends before the signal fires: a slot may call getCurrentLanguageID, which locks the
    // same non-recursive mutex.
    std::lock_guard<std::mutex> lock(m_currentMutex);
    m_currentLanguage = current;
  }
  m_languageChanged->signal(current);
  return true;
}

std::vector<std::string> InternationalizationAPI::listAvailableLanguages() const {
  std::vector<std::string> ids;
  for (const LanguageInfo& language : m_languages)
    ids.push_back(language.identifier);
  return ids;
}

bool InternationalizationAPI::supportsLanguage(const std::string& id) const {
  for (const LanguageInfo& language : m_languages)
    if (sameIgnoringCase(language.identifier, id))
      return true;
  return false;
}

std::string InternationalizationAPI::getDefaultLanguageID() const { return m_defaultLanguage; }

std::string InternationalizationAPI::getCurrentLanguageID() const {
  std::lock_guard<std::mutex> lock(m_currentMutex);
  return m_currentLanguage;
}

std::string InternationalizationAPI::translateLanguageID(const std::string& id) const {
  for (const LanguageInfo& language : m_languages)
    if (sameIgnoringCase(language.identifier, id))
      return language.displayName;
  LOG_ERROR("Language prefix " << id << " not supported.");
  return "unknown";
}

// Example with language "de" and default "en": "ui/help_de.html" and "ui/help.html" both try
// help_de.html, help_en.html and help.html in "ui". The tag is matched with letter case, at its
// last place in the stem, even in the middle: "a_de_x" gives "a_en_x" and "a_x".
std::string InternationalizationAPI::findBestFittingFileLocalization(const std::string& file,
                                                                     const std::string& language) const {
  const fs::path path(file);
  const fs::path folder = path.parent_path();
  std::string stem = path.stem().string();
  const std::string extension = path.extension().string();

  // The range of the stem that holds the language tag, or a final "_".
  const std::string tag = "_" + language;
  std::size_t start = stem.rfind(tag);
  std::size_t length = tag.size();
  // Without a tag a "_" is appended as the range to replace, so both cases share `variant` and an
  // empty replacement restores the plain name.
  if (start == std::string::npos) {
    stem += "_";
    start = stem.size() - 1;
    length = 1;
  }
  auto variant = [&](const std::string& replacement) {
    std::string name = stem;
    name.replace(start, length, replacement);
    return folder / (name + extension);
  };

  const fs::path wanted = variant("_" + language);
  if (isRegularFile(wanted))
    return wanted.string();
  if (language != m_defaultLanguage) {
    const fs::path fallback = variant("_" + m_defaultLanguage);
    if (isRegularFile(fallback))
      return fallback.string();
  }
  const fs::path plain = variant("");
  if (isRegularFile(plain))
    return plain.string();
  return file;
}

// Destroying the returned connection does not disconnect the slot; it stays connected until an
// explicit disconnect or the end of the service.
boost::signals2::connection InternationalizationAPI::connectLanguageChangeSlot(LanguageChangeSlot slot) {
  return m_languageChanged->signal.connect(std::move(slot));
}

DummyInternationalization::~DummyInternationalization() = default;
