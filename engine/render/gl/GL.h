#pragma once
// OpenGL types and constants without prototypes we would call directly: every
// GL call of the engine goes through korvaneGL::gl() (GLFunctions.h).
//
// Qt brings its own copy of glext.h under another include guard; whichever of
// the two comes first wins, so this header and Qt's GL headers can be
// included in either order without redefinitions.

#ifndef GL_GLEXT_LEGACY
#define GL_GLEXT_LEGACY
#endif
#include <GL/gl.h>
#ifndef __glext_h_
#include <GL/glext.h>
#define __glext_h_ 1
#endif
