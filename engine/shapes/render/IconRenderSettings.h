/*
 * Describes how an icon, its label and its ground line are sized, coloured and culled. Icons read
 * the values through the abstract interface, while the resident implementation keeps them in plain
 * members. Most are fixed at construction; the expected height and the icons per screen column
 * start from defaults and can be set later.
 */
#pragma once
// The read-only settings of icon renderables, shared by pointer between
// icons of the same kind.

#include "engine/foundation/math/Vector.h"

#include <string>
#include <utility>

// Has getters only, so an icon holding this type cannot alter what other icons share.
class IconRenderSettings {
public:
  virtual ~IconRenderSettings() = default;
  // The icon's height in world units before the screen-size correction.
  virtual float getIconExtent() const = 0;
  // World units above the ground point.
  virtual float getIconElevationAGL() const = 0;
  // IconRenderable shows an icon only strictly between the near and far distances, and fades it
  // towards both.
  virtual float getNearCullDistance() const = 0;
  virtual float getFarCullDistance() const = 0;
  // Label colour, also the colour of the line down to the ground.
  virtual Vector4<float> getFontColor() const = 0;
  // A family name that may contain style words ("Arial fett").
  virtual std::string getFontName() const = 0;
  virtual float getFontSize() const = 0;
  virtual bool getHasLine() const = 0;
  // Pixels.
  virtual float getExpectedIconHeight() const = 0;
  // Divides the shorter screen side when the icon's target height is worked out. With 12 per
  // column, 32 expected pixels and 1080 screen pixels, 1080 / 384 rounds to 3, so the target is 96
  // pixels.
  virtual float getIconsPerScreenColumn() const = 0;
  // Share of the target height below which a distant icon is enlarged: 0.5 of 96 keeps it at 48
  // pixels or more.
  virtual float getMinimumIconHeightFactor() const = 0;
};

// Holds the values in memory; the font size comes in as an integer and is kept as a float.
class ResidentIconRenderSettings : public IconRenderSettings {
public:
  ResidentIconRenderSettings(float iconExtent, float iconElevationAGL, float nearCullDistance,
                             float farCullDistance, std::string fontName, int fontSize,
                             const Vector4<float>& fontColor, bool hasLine,
                             float minimumIconHeightFactor)
      : m_iconExtent(iconExtent), m_iconElevationAGL(iconElevationAGL),
        m_nearCullDistance(nearCullDistance), m_farCullDistance(farCullDistance),
        m_fontColor(fontColor), m_fontName(std::move(fontName)),
        m_fontSize(static_cast<float>(fontSize)), m_hasLine(hasLine),
        m_minimumIconHeightFactor(minimumIconHeightFactor) {}

  float getIconExtent() const override { return m_iconExtent; }
  float getIconElevationAGL() const override { return m_iconElevationAGL; }
  float getNearCullDistance() const override { return m_nearCullDistance; }
  float getFarCullDistance() const override { return m_farCullDistance; }
  Vector4<float> getFontColor() const override { return m_fontColor; }
  std::string getFontName() const override { return m_fontName; }
  float getFontSize() const override { return m_fontSize; }
  bool getHasLine() const override { return m_hasLine; }
  float getExpectedIconHeight() const override { return m_expectedIconHeight; }
  float getIconsPerScreenColumn() const override { return m_iconsPerScreenColumn; }
  float getMinimumIconHeightFactor() const override { return m_minimumIconHeightFactor; }

  // IconRenderable reads this and the column count anew at each size calculation, so a change
  // reaches the icons sharing the object. Both are divisors there and must be above zero.
  void setExpectedIconHeight(float pixels) { m_expectedIconHeight = pixels; }
  void setIconsPerScreenColumn(float count) { m_iconsPerScreenColumn = count; }

private:
  float m_iconExtent;
  float m_iconElevationAGL;
  float m_nearCullDistance;
  float m_farCullDistance;
  Vector4<float> m_fontColor;
  std::string m_fontName;
  float m_fontSize;
  bool m_hasLine;
  float m_expectedIconHeight = 32.0f;
  float m_iconsPerScreenColumn = 12.0f;
  float m_minimumIconHeightFactor;
};
