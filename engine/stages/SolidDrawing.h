#pragma once
// The GL state the marker gizmos draw in: translucent, unculled, without
// depth writes, through the built-in solid-colour program.

class RenderManager;

namespace soliddrawing {

// Throws std::runtime_error when a built-in shader is missing.
void begin(RenderManager* manager);
void end(RenderManager* manager);

} // namespace soliddrawing
