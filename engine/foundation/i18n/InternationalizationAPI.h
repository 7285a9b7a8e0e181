#pragma once
// The languages service: which interface languages the dataset supports,
// which is the default and which is selected, a signal on every selection,
// and the choice of a localized file's language variant.
//
// Threads: made on the engine start-up thread; selectLanguage runs on the
// GUI thread and calls the slots there, in the order of connection.
// Connecting and disconnecting are safe from any thread.

#include "engine/foundation/ini/IniParameter.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class INIFile;

extern const ini_parameters::IniParameter<std::string> SETTING_DEFAULT_LANGUAGE;

class InternationalizationAPI {
public:
  struct LanguageInfo {
    std::string identifier;  // two letters, lower case
    std::string displayName; // the language's name in itself
    // Identifiers only, ignoring letter case.
    bool operator==(const LanguageInfo& other) const;
  };

  using LanguageChangeSlot = std::function<void(const std::string&)>;

  // Reads "DEFAULT_LANGUAGE" and "SUPPORTED_LANGUAGES" from `settings` once;
  // only "de", "en" and "it" can enter the table.
  explicit InternationalizationAPI(const INIFile& settings);
  virtual ~InternationalizationAPI();
  InternationalizationAPI(const InternationalizationAPI&) = delete;
  InternationalizationAPI& operator=(const InternationalizationAPI&) = delete;

  // Makes a supported language current (lower case) and fires the signal,
  // also when it was current already. Otherwise logs and returns false.
  virtual bool selectLanguage(const std::string& id);
  virtual std::vector<std::string> listAvailableLanguages() const;
  virtual bool supportsLanguage(const std::string& id) const;
  virtual std::string getDefaultLanguageID() const;
  virtual std::string getCurrentLanguageID() const;
  // The display name, or "unknown".
  virtual std::string translateLanguageID(const std::string& id) const;
  // The first regular file of: `file` with the language tag "_<language>",
  // with the default language's tag, without a tag; else `file` unchanged.
  virtual std::string findBestFittingFileLocalization(const std::string& file, const std::string& language) const;

  // The caller keeps the connection to disconnect later.
  boost::signals2::connection connectLanguageChangeSlot(LanguageChangeSlot slot);

private:
  struct Signal;

  std::string m_defaultLanguage;
  // Written on the GUI thread, read by services on theirs.
  mutable std::mutex m_currentMutex;
  std::string m_currentLanguage;
  std::vector<LanguageInfo> m_languages;
  std::unique_ptr<Signal> m_languageChanged;
};

// The one implementation.
class DummyInternationalization : public InternationalizationAPI {
public:
  using InternationalizationAPI::InternationalizationAPI;
  ~DummyInternationalization() override;
};
