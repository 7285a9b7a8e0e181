#pragma once
// What the renderer hands the shape code: the height field of the
// collision service behind the shape model's terrain questions, and the
// asset loader behind the shape stage's icon images.

#include "engine/shapes/render/ShapeRenderStage.h"
#include "engine/shapes/shp/SHPTerrainInfo.h"

#include <memory>

class AssetLoaderAPI;

class IsoFieldAPI;

class KorvaneRendererTerrainInfo : public shp::SHPTerrainInfo {
public:
  explicit KorvaneRendererTerrainInfo(const IsoFieldAPI* field) : m_field(field) {}
  IsoFieldAPI* getIsoField() override { return const_cast<IsoFieldAPI*>(m_field); }
  // Not offered by the height field: logs and leaves both as they are.
  void getMinMaxHeight(const Vector3<float>& position, float& minHeight, float& maxHeight) override;

private:
  const IsoFieldAPI* m_field;
};

class AssetBasedImageLoader : public ShapeRenderStage::ImageLoader {
public:
  explicit AssetBasedImageLoader(std::shared_ptr<AssetLoaderAPI> loader) : m_loader(std::move(loader)) {}
  bool loadImage(const std::string& name, ImageBuffer*& image) const override;

private:
  std::shared_ptr<AssetLoaderAPI> m_loader;
};
