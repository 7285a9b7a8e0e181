#pragma once
// The GL programs and state the shape stage draws with, shared by its frame
// batch and its picking pass. Render thread, context current.

#include <string>

class RenderManager;

namespace shapeprograms {

// The vertex arrays off and blending off, after each kind of draw.
void endDraws(RenderManager& manager);
void ensureVertexShader(RenderManager& manager, const std::string& name, const char* source);
// Culled, blended triangles of extruded lines; on the map the depth is left
// as it is (the caller writes it again).
void beginLineStrings(RenderManager& manager, const std::string& vertexName, const std::string& fragmentName,
                      bool in2D);
// Blended lines of a pixel.
void beginLines(RenderManager& manager, const std::string& vertexName, const std::string& fragmentName);
// Icons draw textured quads in either pass; only the fragment shader differs.
// The fragment shader is made on first use.
void beginIcons(RenderManager& manager, const std::string& fragmentName, const char* fragmentSource,
                const std::string& vertexName = "WorldTransformTexcoord");

} // namespace shapeprograms
