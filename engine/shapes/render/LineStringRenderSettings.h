#pragma once
// The look of an extruded line renderable, shared by pointer between the
// code that makes a line (tracks, custom geodata) and the renderer, which
// reads the values when it creates the renderable.

#include "engine/foundation/math/Vector.h"

class LineStringRenderSettings {
public:
  virtual ~LineStringRenderSettings() = default;
  virtual Vector4<float> getColor() const = 0;
  virtual Vector4<float> getHighlightColor() const = 0;
  virtual float getExtrusionOpacity() const = 0;
  virtual float getExtrusionHeight() const = 0;
  virtual float getExtrusionWidth() const = 0;
  // Camera distance beyond which the line is not drawn.
  virtual float getCullDistance() const = 0;
  // Camera distance from which the line fades out.
  virtual float getFadeDistance() const = 0;
  virtual bool enableSimplification() const = 0;
  // A disconnected line is drawn as given, never smoothed or simplified.
  virtual bool isDisconnected() const = 0;
};

class ResidentLineStringRenderSettings : public LineStringRenderSettings {
public:
  ResidentLineStringRenderSettings(const Vector4<float>& color,
                                   const Vector4<float>& highlightColor, float extrusionOpacity,
                                   float extrusionHeight, float extrusionWidth, float cullDistance,
                                   float fadeDistance, bool simplification, bool disconnected)
      : m_color(color), m_highlightColor(highlightColor), m_extrusionOpacity(extrusionOpacity),
        m_extrusionHeight(extrusionHeight), m_extrusionWidth(extrusionWidth),
        m_cullDistance(cullDistance), m_fadeDistance(fadeDistance),
        m_simplification(simplification), m_disconnected(disconnected) {}

  Vector4<float> getColor() const override { return m_color; }
  Vector4<float> getHighlightColor() const override { return m_highlightColor; }
  float getExtrusionOpacity() const override { return m_extrusionOpacity; }
  float getExtrusionHeight() const override { return m_extrusionHeight; }
  float getExtrusionWidth() const override { return m_extrusionWidth; }
  float getCullDistance() const override { return m_cullDistance; }
  float getFadeDistance() const override { return m_fadeDistance; }
  bool enableSimplification() const override { return m_simplification; }
  bool isDisconnected() const override { return m_disconnected; }

private:
  Vector4<float> m_color;
  Vector4<float> m_highlightColor;
  float m_extrusionOpacity;
  float m_extrusionHeight;
  float m_extrusionWidth;
  float m_cullDistance;
  float m_fadeDistance;
  bool m_simplification;
  bool m_disconnected;
};
