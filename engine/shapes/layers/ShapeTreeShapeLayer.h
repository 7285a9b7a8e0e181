#pragma once
// The shape layer service over the shape database's category tree and the
// renderer. Configured layers come per language from the configuration;
// each language's layers are built once and cached with their initial
// states, and every language change that applies layers returns to those.

#include "engine/shapes/layers/ShapeLayerAPI.h"

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ConfigurationAPI;
class InternationalizationAPI;
class KorvaneRendererAPI;
class ShapeDatabaseAPI;

class ShapeTreeShapeLayer : public ShapeLayerAPI {
public:
  struct layer_to_shapetree_path_t {
    bool enabled = false;
    bool switchable = true;
    std::string name;
    std::string buttonIcon;
    // Category paths without a leading "/", in the order found.
    StringList paths;
    StringList dependencies;
    StringList exclusions;
  };
  using Layers = std::vector<layer_to_shapetree_path_t>;

  struct translated_layers_t {
    std::string language;
    Layers layers;
    std::map<std::string, std::string> keyTable;
  };

  struct layer_to_renderable_t {
    bool enabled = true;
    bool switchable = true;
    std::string name;
    std::string icon;
    std::set<ShapeRenderableID> renderables;
  };

  // Applies the current language at once, then follows its changes.
  ShapeTreeShapeLayer(std::shared_ptr<ConfigurationAPI> configuration, std::shared_ptr<ShapeDatabaseAPI> shapeDatabase,
                      std::shared_ptr<InternationalizationAPI> internationalization,
                      std::shared_ptr<KorvaneRendererAPI> renderer);
  ~ShapeTreeShapeLayer() override;
  ShapeTreeShapeLayer(const ShapeTreeShapeLayer&) = delete;
  ShapeTreeShapeLayer& operator=(const ShapeTreeShapeLayer&) = delete;

  void recreateLayerToShapetreeMappings() override;
  StringList listShapeLayers() const override;
  std::string getShapeLayerIcon(const std::string& name) const override;
  std::string getShapeLayerButtonIcon(const std::string& name) const override;
  bool isRenderingSwitchable(const std::string& name) const override;
  void enableShapeRendering(const std::string& name) override;
  void disableShapeRendering(const std::string& name) override;
  void enableShapeCategoryRendering(const std::string& category) override;
  void disableShapeCategoryRendering(const std::string& category) override;
  std::string mapKeyToShapeLayer(const std::string& key) const override;
  bool isRenderingEnabled(const std::string& name) const override;
  bool createShapeLayer(const std::string& name, const std::string& icon, bool switchable) override;
  bool addShapeRenderableToLayer(ShapeRenderableID renderableID, const std::string& name) override;
  bool removeShapeRenderableFromLayer(ShapeRenderableID renderableID, const std::string& name) override;
  bool deleteShapeLayer(const std::string& name) override;
  std::vector<ShapeRenderableID> listShapeRenderablesInLayer(const std::string& name) override;
  std::uint64_t getShapeCount(const std::string& name) override;
  StringList listShapeLayersContainingShapeFromCategory(const std::string& category) override;
  StringList listShapeLayersContainingShapeFromClassList(const StringList& classes) override;

  void onLanguageChange(const std::string& language);
  // Appends the configured layers of the language; false when it has none
  // or the database does not accept it. The database ends in the language
  // it had before.
  bool createLayerToShapetreeMappings(const std::string& language, Layers& out);
  // Switches every path of the layers to its layer's state; where paths of
  // several layers meet, the later layer decides.
  void synchronizeShapeTreeRenderables(const Layers& layers);

private:
  void enableShapeRendering(const std::string& name, std::set<std::string> visited);
  // The first active configured layer of that name, optionally only a
  // switchable one; null when there is none.
  const layer_to_shapetree_path_t* findLayer(const std::string& name, bool switchableOnly) const;
  layer_to_shapetree_path_t* findLayer(const std::string& name, bool switchableOnly);
  const layer_to_renderable_t* findRuntimeLayer(const std::string& name) const;

  std::string m_appliedLanguage;
  Layers m_activeLayers;
  translated_layers_t m_currentTranslation;
  std::vector<translated_layers_t> m_translationCache;
  boost::signals2::connection m_languageConnection;
  std::shared_ptr<ConfigurationAPI> m_configuration;
  std::shared_ptr<InternationalizationAPI> m_internationalization;
  std::shared_ptr<ShapeDatabaseAPI> m_shapeDatabase;
  std::shared_ptr<KorvaneRendererAPI> m_renderer;
  std::map<std::string, layer_to_renderable_t> m_runtimeLayers;
};
