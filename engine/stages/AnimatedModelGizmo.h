#pragma once
// An animated model placed at a geodetic position: forwards time,
// transforms and control-point matrices to the model, culls it with the
// model's box every frame (reporting its depth range to the stage), draws
// it and answers whether a pixel picks it. The model's geometry is in the
// gizmo's local frame (x east, y north, z up, metres). Works without a
// model: then it is never drawn and never picked.
//
// The interface thread calls the setters and isPicked while the render
// thread updates and draws: one mutex keeps them apart, so a setter waits
// at most for the draw in progress.

#include "engine/render/Camera.h"
#include "engine/stages/AnimatedModel.h"
#include "engine/stages/Gizmo.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

class AnimatedModelGizmo : public GeoReferencedGizmo {
public:
  AnimatedModelGizmo() = default;
  explicit AnimatedModelGizmo(const std::shared_ptr<AnimatedModel>& model);

  // False (current model kept) when the loader yields no model.
  bool load(const std::filesystem::path& path);

  // Seconds; 0 without a model.
  double duration() const;
  double currentTime() const;
  void setCurrentTime(double seconds);
  // The model's root transform.
  void setTransform(const Matrix4x4T<float>& matrix);
  // Only for a control point the model has.
  void setControlPointMatrix(const std::string& name, const Matrix4x4T<float>& matrix);

  AnimatedModel::Settings settings() const;
  void setSettings(const AnimatedModel::Settings& settings);

  // Whether the 3 x 3 pixels around (x, y) of the last update's view see
  // the model's box (pixels from the top left); distance is the box's
  // nearest visible depth.
  bool isPicked(int x, int y, float& distance) const;

  std::shared_ptr<AnimatedModel> model() const;

protected:
  void onInitialize() override { markDirty(); }
  void onDeinitialize() override;
  void onUpdate(const Camera& camera, const RenderingOptions& options) override;
  void onRender(const Camera& camera, unsigned pass) override;
  void onRefresh() override {}

private:
  mutable std::mutex m_mutex;
  Camera m_lastCamera;
  AnimatedModel::Settings m_settings;
  std::shared_ptr<AnimatedModel> m_model;
};
