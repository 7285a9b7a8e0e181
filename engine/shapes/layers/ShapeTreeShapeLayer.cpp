/*
 * Builds a language's configured layers from its settings and the database's categories, and
 * switches layers on and off. A language change takes the layers from m_translationCache or has
 * createLayerToShapetreeMappings build them, copies them into m_activeLayers and passes their
 * states to the database. Switching changes only m_activeLayers, so the cache keeps the initial
 * states. Run-time layers live apart in m_runtimeLayers, outlast a language change and are
 * switched through the renderer, renderable by renderable.
 */
#include "engine/shapes/layers/ShapeTreeShapeLayer.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/i18n/InternationalizationAPI.h"
#include "engine/foundation/ini/INIFile.h"
#include "engine/foundation/ini/IniParameter.h"
#include "engine/foundation/util/Log.h"
#include "engine/foundation/util/StringUtils.h"
#include "engine/interfaces/KorvaneRendererAPI.h"
#include "engine/shapes/database/ShapeDatabaseAPI.h"
#include "engine/shapes/layers/FirstPrefixIndex.h"

#include <locale>

using ini_parameters::IniParameter;

// Each item reads "pattern,pattern:layer", with the layer after the colon; the dependency and icon
// items put the layer first. These settings are read through forLanguage, so the language "de"
// takes the key ending in "_DE".
const IniParameter<std::string> SETTING_SHAPETREE_SHAPELAYER_SHAPETREE_TO_LAYER("SHAPETREE_SHAPELAYER/SHAPETREE_TO_LAYER");
const IniParameter<std::string> SETTING_SHAPETREE_SHAPELAYER_LAYER_DEPENDENCIES("SHAPETREE_SHAPELAYER/LAYER_DEPENDENCIES");
const IniParameter<std::string> SETTING_SHAPETREE_SHAPELAYER_LAYER_TO_BUTTON_ICON("SHAPETREE_SHAPELAYER/LAYER_TO_BUTTON_ICON");
const IniParameter<std::string> SETTING_SHAPETREE_SHAPELAYER_ENABLE_LAYERS("SHAPETREE_SHAPELAYER/ENABLE_LAYERS");
const IniParameter<std::string> SETTING_SHAPETREE_SHAPELAYER_KEY_TO_LAYER("SHAPETREE_SHAPELAYER/KEY_TO_LAYER");

namespace {

using StringList = ShapeLayerAPI::StringList;

// Converts one char at a time by the global locale, so a character of several bytes is not
// converted as a whole. It serves setting suffixes and the comparison of language names, where
// "de" and "DE" must count as the same.
std::string upperCase(std::string text) {
  const std::locale locale;
  for (char& c : text)
    c = std::toupper(c, locale);
  return text;
}

// Text of nothing but blanks gives an empty string, as the first loop runs up to end and the
// second then has nothing to do. The isspace that takes a locale accepts a plain char, so negative
// values need no cast.
std::string trimmed(const std::string& text) {
  const std::locale locale;
  std::string::size_type begin = 0;
  std::string::size_type end = text.size();
  while (begin < end && std::isspace(text[begin], locale))
    ++begin;
  while (end > begin && std::isspace(text[end - 1], locale))
    --end;
  return text.substr(begin, end - begin);
}

StringList tokens(const std::string& text, const char* delimiters) {
  StringList parts;
  StringUtils::tokenize(text, std::string(delimiters), parts);
  return parts;
}

// The per-language form of a setting: the key with "_" and the upper-case
// language.
IniParameter<std::string> forLanguage(const IniParameter<std::string>& parameter, const std::string& language) {
  return parameter.deriveSuffix("_" + upperCase(language));
}

StringList listSetting(const INIFile& settings, const IniParameter<std::string>& parameter,
                       const std::string& language) {
  return settings.getGroup(forLanguage(parameter, language), 0);
}

// Names of other layers, stored without their sign. Enabling a layer switches the dependencies on
// and the exclusions off; disabling it touches neither.
struct LayerLinks {
  StringList dependencies;
  StringList exclusions;
};

// Turns "roads: +rivers, -labels, towns" into the entry "roads" with the dependencies rivers and
// towns and the exclusion labels; a name without a sign counts as a dependency. Items without a
// colon, or with nothing after it, are skipped. Several items for one layer add to the same entry.
std::map<std::string, LayerLinks> dependencyTable(const StringList& items) {
  std::map<std::string, LayerLinks> table;
  for (const std::string& item : items) {
    const std::string::size_type colon = item.find(':');
    if (colon == std::string::npos || colon + 1 == item.size())
      continue;
    LayerLinks& links = table[trimmed(item.substr(0, colon))];
    for (const std::string& part : tokens(trimmed(item.substr(colon + 1)), ",")) {
      const std::string name = trimmed(part);
      if (!name.empty() && name[0] == '-')
        links.exclusions.push_back(name.substr(1));
      else if (!name.empty() && name[0] == '+')
        links.dependencies.push_back(name.substr(1));
      else
        links.dependencies.push_back(name);
    }
  }
  return table;
}

// True when the category lies below a path the layer already has; only the
// first path that is a prefix of it decides.
bool liesBelowFirstPrefix(const shapelayers::FirstPrefixIndex& paths, const std::string& category) {
  const std::size_t first = paths.firstPrefixOf(category);
  if (first == shapelayers::FirstPrefixIndex::kNone)
    return false;
  const std::string& path = paths.paths()[first];
  // The next character must be a slash, because the index compares characters and not components:
  // under the path a/road, a/road/x lies below but a/roads does not. A category equal to the path
  // gives false too, so the caller asks contains separately.
  return category.size() > path.size() && category[path.size()] == '/';
}

} // namespace

ShapeTreeShapeLayer::ShapeTreeShapeLayer(std::shared_ptr<ConfigurationAPI> configuration,
                                         std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                                         std::shared_ptr<InternationalizationAPI> internationalization,
                                         std::shared_ptr<KorvaneRendererAPI> renderer)
    : m_configuration(std::move(configuration)), m_internationalization(std::move(internationalization)),
      m_shapeDatabase(std::move(shapeDatabase)), m_renderer(std::move(renderer)) {
  // Runs before the slot is connected and already uses the configuration, the database and the
  // languages service, so those members must be set by now. The parameter internationalization has
  // been moved from, hence the member here.
  onLanguageChange(m_internationalization->getCurrentLanguageID());
  m_languageConnection = m_internationalization->connectLanguageChangeSlot(
      [this](const std::string& language) { onLanguageChange(language); });
}

ShapeTreeShapeLayer::~ShapeTreeShapeLayer() {
  // The languages service outlives this one; its signal must not call into
  // a destroyed service.
  m_languageConnection.disconnect();
}

// Applies a language and puts its configured layers back to their initial states. When the layers
// cannot be built, the previous layers and m_appliedLanguage stay as they were, so a later call
// with the same language tries again.
void ShapeTreeShapeLayer::onLanguageChange(const std::string& language) {
  if (language == m_appliedLanguage)
    return;
  const std::string upper = upperCase(language);
  // The test above compares byte for byte, this one ignores case: going from "de" to "DE" gets
  // past the first, finds the cached entry and resets the layer states without another walk of the
  // tree.
  for (const translated_layers_t& cached : m_translationCache)
    if (upperCase(cached.language) == upper) {
      m_currentTranslation = cached;
      m_activeLayers = cached.layers;
      m_appliedLanguage = language;
      synchronizeShapeTreeRenderables(cached.layers);
      return;
    }
  Layers layers;
  if (!createLayerToShapetreeMappings(language, layers)) {
    LOG_ERROR("Language " << language << " not supported by ShapeTreeShapeLayer.");
    return;
  }
  std::map<std::string, std::string> keyTable;
  for (const std::string& item :
       listSetting(m_configuration->getConfiguration(), SETTING_SHAPETREE_SHAPELAYER_KEY_TO_LAYER, language)) {
    const StringList parts = tokens(item, ":");
    // "F1 : roads" maps the key F1 to the layer roads, blanks removed. Items that do not split
    // into exactly two parts are dropped, and a key given twice keeps the last layer.
    if (parts.size() == 2)
      keyTable[trimmed(parts[0])] = trimmed(parts[1]);
  }
  m_translationCache.push_back(translated_layers_t{language, std::move(layers), std::move(keyTable)});
  // The cached entry is copied, not referred to, so that switching layers leaves the cache
  // untouched and later growth of the vector cannot invalidate what is in use.
  m_currentTranslation = m_translationCache.back();
  m_activeLayers = m_currentTranslation.layers;
  m_appliedLanguage = language;
  synchronizeShapeTreeRenderables(m_currentTranslation.layers);
}

// Appends the language's layers to out, or returns false when the database refuses the language or
// no mapping is configured. The categories come from the database in its selected language, so it
// is switched for the duration; every return after a successful switch must select the previous
// language again.
bool ShapeTreeShapeLayer::createLayerToShapetreeMappings(const std::string& language, Layers& out) {
  const std::string previous = m_shapeDatabase->getCurrentLanguageID();
  const bool switched = language != previous;
  if (switched && !m_shapeDatabase->selectLanguage(language))
    return false;
  const INIFile& settings = m_configuration->getConfiguration();
  const StringList mappings = listSetting(settings, SETTING_SHAPETREE_SHAPELAYER_SHAPETREE_TO_LAYER, language);
  const StringList dependencyItems = listSetting(settings, SETTING_SHAPETREE_SHAPELAYER_LAYER_DEPENDENCIES, language);
  if (mappings.empty()) {
    LOG_ERROR("No layer definitions for language " << language);
    if (switched)
      m_shapeDatabase->selectLanguage(previous);
    return false;
  }
  const std::map<std::string, LayerLinks> links = dependencyTable(dependencyItems);

  // The layers and their patterns, in order.
  struct Mapping {
    std::string layer;
    StringList patterns;
    // The tree's categories each pattern occurs in, in the tree's order.
    std::vector<StringList> matches;
  };
  std::vector<Mapping> parsed;
  for (std::size_t index = 0; index < mappings.size(); ++index) {
    const StringList parts = tokens(mappings[index], ":");
    if (parts.size() != 2) {
      LOG_ERROR("Invalid syntax for shapetree to layer mapping: " << index << " \"" << mappings[index] << "\"");
      continue;
    }
    LOG_INFO(100, "Got mapping for layer " << parts[1]);
    Mapping mapping{parts[1], tokens(parts[0], ","), {}};
    // The walk below uses one index for patterns and matches, so both must have the same length
    // before it starts.
    mapping.matches.resize(mapping.patterns.size());
    parsed.push_back(std::move(mapping));
  }
  // One walk of the tree keeps only the categories a pattern occurs in:
  // every place of a long list is a category, and listing them all held
  // some 80 bytes a place at once.
  m_shapeDatabase->visitShapeCategories("", true, [&parsed](const std::string& category) {
    for (Mapping& mapping : parsed)
      for (std::size_t n = 0; n < mapping.patterns.size(); ++n)
        if (category.find(mapping.patterns[n]) != std::string::npos)
          mapping.matches[n].push_back(category);
  });

  // Layers already in out are left alone by the icon and enabling pass further down, which begins
  // at this index.
  const std::size_t first = out.size();
  for (Mapping& mapping : parsed) {
    layer_to_shapetree_path_t layer;
    layer.name = mapping.layer;
    const auto linked = links.find(layer.name);
    if (linked != links.end()) {
      layer.dependencies = linked->second.dependencies;
      layer.exclusions = linked->second.exclusions;
    }
    shapelayers::FirstPrefixIndex paths;
    // Goes pattern by pattern, so the order of the patterns decides which paths are kept. For the
    // patterns Rail and Road and the categories Road and Road/Rail, Road/Rail is taken first and
    // Road after it, as it does not lie below. With Road first, Road/Rail would be left out as
    // covered.
    for (const StringList& matches : mapping.matches)
      for (const std::string& category : matches) {
        if (paths.contains(category) || liesBelowFirstPrefix(paths, category))
          continue;
        paths.add(category);
        LOG_INFO(100, layer.name << ": Adding " << category);
      }
    layer.paths = paths.paths();
    out.push_back(std::move(layer));
  }

  const StringList icons = listSetting(settings, SETTING_SHAPETREE_SHAPELAYER_LAYER_TO_BUTTON_ICON, language);
  const StringList enabledNames = tokens(
      settings.getWithDefault(forLanguage(SETTING_SHAPETREE_SHAPELAYER_ENABLE_LAYERS, language), std::string()), ",");
  const std::set<std::string> enabled(enabledNames.begin(), enabledNames.end());
  for (std::size_t i = first; i < out.size(); ++i) {
    layer_to_shapetree_path_t& layer = out[i];
    // The colon belongs to the prefix so that the layer road does not take the icon of roads. Only
    // the prefix is cut off, so further colons stay in the icon's name, and of several items for a
    // layer the last one wins.
    const std::string prefix = layer.name + ":";
    for (const std::string& item : icons)
      if (item.compare(0, prefix.size(), prefix) == 0)
        layer.buttonIcon = item.substr(prefix.size());
    if (enabled.count(layer.name))
      layer.enabled = true;
  }

  if (switched)
    m_shapeDatabase->selectLanguage(previous);
  return true;
}

// Sends the state of every path, off as well as on, since the database may still hold states from
// earlier switching. Where layers share a path, the last layer in the list decides.
void ShapeTreeShapeLayer::synchronizeShapeTreeRenderables(const Layers& layers) {
  for (const layer_to_shapetree_path_t& layer : layers)
    for (const std::string& path : layer.paths) {
      if (layer.enabled)
        m_shapeDatabase->enableShapeRendering(path);
      else
        m_shapeDatabase->disableShapeRendering(path);
    }
}

void ShapeTreeShapeLayer::recreateLayerToShapetreeMappings() {
  LOG_INFO(0, "starting recreateLayerToShapetreeMappings");
  // onLanguageChange takes its argument by reference, so it needs a copy that outlives the
  // clearing of the member. Without clearing, it would return at once for the same language;
  // without emptying the cache, it would bring back the old categories.
  const std::string kept = m_appliedLanguage;
  m_appliedLanguage.clear();
  m_translationCache.clear();
  onLanguageChange(kept);
  LOG_INFO(0, "finished recreateLayerToShapetreeMappings");
}

// Returns the first layer of that name, or null. With switchableOnly, layers that are not
// switchable are passed over, which is how the switching methods ignore them. The pointer leads
// into m_activeLayers and is good only until a language change replaces that list.
const ShapeTreeShapeLayer::layer_to_shapetree_path_t* ShapeTreeShapeLayer::findLayer(const std::string& name,
                                                                                     bool switchableOnly) const {
  for (const layer_to_shapetree_path_t& layer : m_activeLayers)
    if (layer.name == name && (!switchableOnly || layer.switchable))
      return &layer;
  return nullptr;
}

ShapeTreeShapeLayer::layer_to_shapetree_path_t* ShapeTreeShapeLayer::findLayer(const std::string& name,
                                                                               bool switchableOnly) {
  // Casting const away is allowed here because this overload is called on a non-const object,
  // whose layers are not const either.
  return const_cast<layer_to_shapetree_path_t*>(
      static_cast<const ShapeTreeShapeLayer*>(this)->findLayer(name, switchableOnly));
}

const ShapeTreeShapeLayer::layer_to_renderable_t*
ShapeTreeShapeLayer::findRuntimeLayer(const std::string& name) const {
  const auto found = m_runtimeLayers.find(name);
  return found == m_runtimeLayers.end() ? nullptr : &found->second;
}

StringList ShapeTreeShapeLayer::listShapeLayers() const {
  StringList names;
  for (const layer_to_shapetree_path_t& layer : m_activeLayers)
    names.push_back(layer.name);
  for (const auto& entry : m_runtimeLayers)
    names.push_back(entry.first);
  return names;
}

std::string ShapeTreeShapeLayer::getShapeLayerIcon(const std::string& name) const {
  const layer_to_renderable_t* layer = findRuntimeLayer(name);
  return layer ? layer->icon : std::string();
}

std::string ShapeTreeShapeLayer::getShapeLayerButtonIcon(const std::string& name) const {
  const layer_to_shapetree_path_t* layer = findLayer(name, false);
  return layer ? layer->buttonIcon : std::string();
}

bool ShapeTreeShapeLayer::isRenderingSwitchable(const std::string& name) const {
  // The run-time layer is asked first. createShapeLayer refuses only names in the current
  // language's list, so after a language change a configured layer may bear the same name.
  if (const layer_to_renderable_t* runtime = findRuntimeLayer(name))
    return runtime->switchable;
  const layer_to_shapetree_path_t* layer = findLayer(name, false);
  return layer && layer->switchable;
}

bool ShapeTreeShapeLayer::isRenderingEnabled(const std::string& name) const {
  if (const layer_to_renderable_t* runtime = findRuntimeLayer(name))
    return runtime->enabled;
  const layer_to_shapetree_path_t* layer = findLayer(name, false);
  return layer && layer->enabled;
}

void ShapeTreeShapeLayer::enableShapeRendering(const std::string& name) {
  enableShapeRendering(name, std::set<std::string>());
}

// visited is passed by value and holds the names on the way down to this layer. If A and B depend
// on each other, enabling A reaches B, and B's call for A returns at once. A layer reached along
// two branches is switched on in both, which restores it if an exclusion in between switched it
// off.
void ShapeTreeShapeLayer::enableShapeRendering(const std::string& name, std::set<std::string> visited) {
  if (!visited.insert(name).second)
    return;
  const auto runtime = m_runtimeLayers.find(name);
  if (runtime != m_runtimeLayers.end()) {
    for (const ShapeRenderableID id : runtime->second.renderables)
      m_renderer->enableShapeRenderable(id);
    runtime->second.enabled = true;
    return;
  }
  const layer_to_shapetree_path_t* found = findLayer(name, true);
  if (!found)
    return;
  // Nested switches change only flags, never the list, but keep a copy of
  // what is walked all the same.
  const std::size_t index = static_cast<std::size_t>(found - m_activeLayers.data());
  const layer_to_shapetree_path_t layer = *found;
  for (const std::string& exclusion : layer.exclusions)
    disableShapeRendering(exclusion);
  for (const std::string& dependency : layer.dependencies)
    enableShapeRendering(dependency, visited);
  // The layer's own paths last, so that an exclusion covering some of them
  // does not leave them off.
  for (const std::string& path : layer.paths)
    m_shapeDatabase->enableShapeRendering(path);
  // Set through the index and after the nested calls, because one of them may have cleared the
  // flag: if A depends on B and B excludes A, enabling A switches B on, B switches A off, and A's
  // paths and flag are then set last.
  m_activeLayers[index].enabled = true;
}

// Follows no links: dependencies stay on, and exclusions that enabling switched off do not come
// back. This also keeps the exclusion loop of enableShapeRendering free of recursion.
void ShapeTreeShapeLayer::disableShapeRendering(const std::string& name) {
  const auto runtime = m_runtimeLayers.find(name);
  if (runtime != m_runtimeLayers.end()) {
    for (const ShapeRenderableID id : runtime->second.renderables)
      m_renderer->disableShapeRenderable(id);
    runtime->second.enabled = false;
    return;
  }
  layer_to_shapetree_path_t* layer = findLayer(name, true);
  if (!layer)
    return;
  for (const std::string& path : layer->paths)
    m_shapeDatabase->disableShapeRendering(path);
  layer->enabled = false;
}

// Switches whole layers, so other categories in a layer that holds a shape of this one change with
// it. The list of names is complete before the first switch.
void ShapeTreeShapeLayer::enableShapeCategoryRendering(const std::string& category) {
  for (const std::string& name : listShapeLayersContainingShapeFromCategory(category))
    enableShapeRendering(name);
}

void ShapeTreeShapeLayer::disableShapeCategoryRendering(const std::string& category) {
  for (const std::string& name : listShapeLayersContainingShapeFromCategory(category))
    disableShapeRendering(name);
}

std::string ShapeTreeShapeLayer::mapKeyToShapeLayer(const std::string& key) const {
  // The key must match exactly, in case and blanks, and the table is that of the applied language.
  const auto found = m_currentTranslation.keyTable.find(key);
  return found == m_currentTranslation.keyTable.end() ? std::string() : found->second;
}

bool ShapeTreeShapeLayer::createShapeLayer(const std::string& name, const std::string& icon, bool switchable) {
  if (findLayer(name, false) || m_runtimeLayers.count(name))
    return false;
  layer_to_renderable_t layer;
  layer.switchable = switchable;
  layer.name = name;
  layer.icon = icon;
  m_runtimeLayers.emplace(name, std::move(layer));
  return true;
}

// Changes membership only and does not call the renderer: the renderable keeps its present state
// until the layer is next switched. False means either an unknown run-time layer or a renderable
// already in it.
bool ShapeTreeShapeLayer::addShapeRenderableToLayer(ShapeRenderableID renderableID, const std::string& name) {
  const auto found = m_runtimeLayers.find(name);
  return found != m_runtimeLayers.end() && found->second.renderables.insert(renderableID).second;
}

bool ShapeTreeShapeLayer::removeShapeRenderableFromLayer(ShapeRenderableID renderableID, const std::string& name) {
  const auto found = m_runtimeLayers.find(name);
  return found != m_runtimeLayers.end() && found->second.renderables.erase(renderableID) != 0;
}

// The renderables are not switched, so they stay as visible or hidden as they were.
bool ShapeTreeShapeLayer::deleteShapeLayer(const std::string& name) { return m_runtimeLayers.erase(name) != 0; }

// A configured layer counts only when switchable, and unlike in findLayer every layer of that name
// contributes. The IDs of its paths are joined as they come, without removing repeats.
std::vector<ShapeRenderableID> ShapeTreeShapeLayer::listShapeRenderablesInLayer(const std::string& name) {
  if (const layer_to_renderable_t* runtime = findRuntimeLayer(name))
    return std::vector<ShapeRenderableID>(runtime->renderables.begin(), runtime->renderables.end());
  std::vector<ShapeRenderableID> ids;
  for (const layer_to_shapetree_path_t& layer : m_activeLayers)
    if (layer.name == name && layer.switchable)
      for (const std::string& path : layer.paths) {
        const std::vector<ShapeRenderableID> below = m_shapeDatabase->getShapeRenderableIDs(path);
        ids.insert(ids.end(), below.begin(), below.end());
      }
  return ids;
}

// Keeps to the same choice of layers as listShapeRenderablesInLayer but adds up the database's
// counts, so no list of IDs has to be built.
std::uint64_t ShapeTreeShapeLayer::getShapeCount(const std::string& name) {
  if (const layer_to_renderable_t* runtime = findRuntimeLayer(name))
    return runtime->renderables.size();
  std::uint64_t count = 0;
  for (const layer_to_shapetree_path_t& layer : m_activeLayers)
    if (layer.name == name && layer.switchable)
      for (const std::string& path : layer.paths)
        count += m_shapeDatabase->getShapeRenderableCount(path);
  return count;
}

StringList ShapeTreeShapeLayer::listShapeLayersContainingShapeFromCategory(const std::string& category) {
  return listShapeLayersContainingShapeFromClassList(m_shapeDatabase->listClassesInCategory(category));
}

// Looks at the actual renderables, so a layer without any is not listed, nor is a configured layer
// that is not switchable. The search in a layer ends at its first hit; a layer without one costs a
// class look-up for each of its renderables.
StringList ShapeTreeShapeLayer::listShapeLayersContainingShapeFromClassList(const StringList& classes) {
  const std::set<std::string> wanted(classes.begin(), classes.end());
  StringList names;
  for (const std::string& name : listShapeLayers())
    for (const ShapeRenderableID id : listShapeRenderablesInLayer(name))
      if (wanted.count(m_shapeDatabase->getClass(m_shapeDatabase->getShapeIDFromShapeRenderableID(id)))) {
        names.push_back(name);
        break;
      }
  return names;
}
