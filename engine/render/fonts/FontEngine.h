#pragma once
// The text engine: font mapper, glyph provider and text renderer in one.

#include "engine/render/fonts/FontMapper.h"
#include "engine/render/fonts/FontProvider.h"
#include "engine/render/fonts/FontRenderer.h"

class FontEngine : public virtual FontMapper, public virtual FontProvider,
                   public virtual FontRenderer {
public:
  ~FontEngine() override = default;
};
