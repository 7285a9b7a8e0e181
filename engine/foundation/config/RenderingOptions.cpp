/*
 * Fills a set of drawing options from the dataset configuration and translates three of its flag
 * bits to and from the renderer's run-time flags. Reading a configuration first goes back to the
 * constructor values, so two reads in a row do not mix. That reset also covers the decorator and
 * steep-indicator bits, so run-time flags set earlier are lost and have to be applied after the
 * configuration.
 */
#include "engine/foundation/config/RenderingOptions.h"

#include "engine/foundation/config/RenderSettings.h"
#include "engine/foundation/ini/INIFile.h"

RenderingOptions::RenderingOptions()
    : m_flags(kConstructorFlags), m_eyeSeparation(10.0f), m_focalLength(500.0f), m_reserved(0.0f),
      m_progressiveTimeout(0.05f), m_pixelError(2.0f), m_lodMeshPixelError(2.0f), m_lodMeshRamp(4.0f),
      m_minNodeError(0.0f), m_maxCellInits(250) {}

void RenderingOptions::setFromINI(const INIFile& configuration) {
  *this = RenderingOptions();
  const INIFile& c = configuration;
  m_maxCellInits = c.get(SETTING_MAX_CELL_INITS);
  setFlag(FlagBoundingBoxes, c.get(SETTING_BOUNDING_BOXES));
  setFlag(FlagFog, c.get(SETTING_FOG));
  setFlag(FlagLabels, c.get(SETTING_LABELS));
  setFlag(FlagNormalMapping, c.get(SETTING_NORMAL_MAPPING));
  m_pixelError = c.get(SETTING_PIXEL_ERROR);
  setFlag(FlagProgressiveRendering, c.get(SETTING_PROGRESSIVE_RENDERING));
  // The setting counts in milliseconds and the member in seconds: 50 becomes 0.05, which is also
  // the constructor's value.
  m_progressiveTimeout = c.get(SETTING_PROGRESSIVE_TIMEOUT) / 1000.0f;
  setFlag(FlagStereoRendering, c.get(SETTING_STEREO_RENDERING));
  m_eyeSeparation = c.get(SETTING_EYE_SEPARATION);
  m_focalLength = c.get(SETTING_FOCAL_LENGTH);
  setFlag(FlagShapeMapping, c.get(SETTING_SHAPE_MAPPING));
  setFlag(FlagTextureMapping, c.get(SETTING_TEXTURE_MAPPING));
  setFlag(FlagWireframe, c.get(SETTING_WIREFRAME));
  setFlag(FlagRenderLodMeshes, c.get(SETTING_RENDER_LODMESHES));
  setFlag(FlagLodMeshTextureMapping, c.get(SETTING_LODMESH_TEXTURE_MAPPING));
  setFlag(FlagLodMeshBoundingBoxes, c.get(SETTING_LODMESH_BOUNDING_BOXES));
  setFlag(FlagLodMeshWireframe, c.get(SETTING_LODMESH_WIREFRAME));
  setFlag(FlagViewDependentLodMeshes, c.get(SETTING_VIEW_DEPENDENT_LODMESHES));
  m_lodMeshPixelError = c.get(SETTING_LODMESH_PIXEL_ERROR);
  m_lodMeshRamp = c.get(SETTING_LODMESH_RAMP);
}

void RenderingOptions::setRenderFlags(unsigned int flags) {
  // The masks and the stored bits sit at different positions, so each is carried over by itself,
  // and one missing from the argument is cleared: 256 | 1024 sets bits 24 and 15 and clears bit
  // 25.
  setFlag(FlagRenderDecorators, (flags & RenderDecorators) != 0);
  setFlag(FlagShadeDecorators, (flags & ShadeDecorators) != 0);
  setFlag(FlagSteepIndicator, (flags & SteepIndicator) != 0);
}

unsigned int RenderingOptions::getRenderFlags() const {
  unsigned int flags = 0;
  if (hasFlag(FlagRenderDecorators))
    flags |= RenderDecorators;
  if (hasFlag(FlagShadeDecorators))
    flags |= ShadeDecorators;
  if (hasFlag(FlagSteepIndicator))
    flags |= SteepIndicator;
  return flags;
}
