#pragma once
// The GL state that brackets two-dimensional drawing over the 3D view:
// blended, without depth test or face culling, through the built-in
// textured program with texture unit 0. Render thread only.

class RenderManager;

class Overlay {
public:
  // Throws std::runtime_error when a built-in shader is missing.
  static void begin(RenderManager* manager);
  static void end(RenderManager* manager);
};
