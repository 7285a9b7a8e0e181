#pragma once
// What the renderer hands the shape code: the height field of the
// collision service behind the shape model's terrain questions.

#include "engine/shapes/shp/SHPTerrainInfo.h"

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
