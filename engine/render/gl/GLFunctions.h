/*
 * Expands one macro list of entry points into matching pieces: the Fn identifiers, and in
 * Functions a forwarding method and a function pointer for each. A call starts at gl(), which
 * resolves the table if needed; the method then reports the call to the log in m_log, if there is
 * one, and goes on through its pointer. A CallLog hooks itself into that same single table. A new
 * entry point needs just a new X line: the enum, methods, pointers, names and lookup follow from
 * it.
 */
#pragma once
// The one dispatch point of every OpenGL call the engine makes: a table of
// entry points resolved from the current context. Going through one table lets
// the render manager's tests and benchmarks count and inspect the calls it
// actually issues (korvaneGL::CallLog).
//
// Render thread only. The table resolves itself at its first use with a
// context current, and again after invalidate() (a new context).

#include "engine/render/gl/GL.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <vector>

// X(result, name, parameter list, argument list)
#define KORVANE_GL_FUNCTIONS(X)                                                           \
  X(void, ActiveTexture, (GLenum texture), (texture))                                     \
  X(void, AttachShader, (GLuint program, GLuint shader), (program, shader))               \
  X(void, BindBuffer, (GLenum target, GLuint buffer), (target, buffer))                   \
  X(void, BindFramebuffer, (GLenum target, GLuint fb), (target, fb))                      \
  X(void, BindRenderbuffer, (GLenum target, GLuint rb), (target, rb))                     \
  X(void, BindTexture, (GLenum target, GLuint texture), (target, texture))                \
  X(void, BlendEquation, (GLenum mode), (mode))                                           \
  X(void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                \
  X(void, BlendFuncSeparate, (GLenum sr, GLenum dr, GLenum sa, GLenum da),                \
    (sr, dr, sa, da))                                                                     \
  X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),   \
    (target, size, data, usage))                                                          \
  X(void, BufferSubData,                                                                  \
    (GLenum target, GLintptr offset, GLsizeiptr size, const void* data),                  \
    (target, offset, size, data))                                                         \
  X(GLenum, CheckFramebufferStatus, (GLenum target), (target))                            \
  X(void, Clear, (GLbitfield mask), (mask))                                               \
  X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))         \
  X(void, ClearDepth, (GLdouble depth), (depth))                                          \
  X(void, ClearStencil, (GLint s), (s))                                                   \
  X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))  \
  X(void, CompileShader, (GLuint shader), (shader))                                       \
  X(void, CompressedTexImage2D,                                                           \
    (GLenum target, GLint level, GLenum format, GLsizei w, GLsizei h, GLint border,       \
     GLsizei size, const void* data),                                                     \
    (target, level, format, w, h, border, size, data))                                    \
  X(GLuint, CreateProgram, (), ())                                                        \
  X(GLuint, CreateShader, (GLenum type), (type))                                          \
  X(void, CullFace, (GLenum mode), (mode))                                                \
  X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers))                \
  X(void, DeleteFramebuffers, (GLsizei n, const GLuint* fbs), (n, fbs))                   \
  X(void, DeleteProgram, (GLuint program), (program))                                     \
  X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* rbs), (n, rbs))                  \
  X(void, DeleteShader, (GLuint shader), (shader))                                        \
  X(void, DeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))             \
  X(void, DepthFunc, (GLenum func), (func))                                               \
  X(void, DepthMask, (GLboolean flag), (flag))                                            \
  X(void, DepthRange, (GLdouble nearValue, GLdouble farValue), (nearValue, farValue))     \
  X(void, Disable, (GLenum cap), (cap))                                                   \
  X(void, DisableVertexAttribArray, (GLuint index), (index))                              \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))    \
  X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),    \
    (mode, count, type, indices))                                                         \
  X(void, Enable, (GLenum cap), (cap))                                                    \
  X(void, EnableVertexAttribArray, (GLuint index), (index))                               \
  X(void, Finish, (), ())                                                                 \
  X(void, Flush, (), ())                                                                  \
  X(void, FramebufferRenderbuffer, (GLenum target, GLenum att, GLenum rbt, GLuint rb),    \
    (target, att, rbt, rb))                                                               \
  X(void, FramebufferTexture2D,                                                           \
    (GLenum target, GLenum att, GLenum textarget, GLuint texture, GLint level),           \
    (target, att, textarget, texture, level))                                             \
  X(void, FrontFace, (GLenum mode), (mode))                                               \
  X(void, GenBuffers, (GLsizei n, GLuint * buffers), (n, buffers))                        \
  X(void, GenerateMipmap, (GLenum target), (target))                                      \
  X(void, GenFramebuffers, (GLsizei n, GLuint * fbs), (n, fbs))                           \
  X(void, GenRenderbuffers, (GLsizei n, GLuint * rbs), (n, rbs))                          \
  X(void, GenTextures, (GLsizei n, GLuint * textures), (n, textures))                     \
  X(GLint, GetAttribLocation, (GLuint program, const GLchar* name), (program, name))      \
  X(void, GetBooleanv, (GLenum pname, GLboolean * data), (pname, data))                   \
  X(GLenum, GetError, (), ())                                                             \
  X(void, GetFloatv, (GLenum pname, GLfloat * data), (pname, data))                       \
  X(void, GetIntegerv, (GLenum pname, GLint * data), (pname, data))                       \
  X(void, GetProgramInfoLog,                                                              \
    (GLuint program, GLsizei size, GLsizei * length, GLchar * log),                       \
    (program, size, length, log))                                                         \
  X(void, GetProgramiv, (GLuint program, GLenum pname, GLint * params),                   \
    (program, pname, params))                                                             \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * log),\
    (shader, size, length, log))                                                          \
  X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint * params),                     \
    (shader, pname, params))                                                              \
  X(const GLubyte*, GetString, (GLenum name), (name))                                     \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar* name), (program, name))     \
  X(GLboolean, IsEnabled, (GLenum cap), (cap))                                            \
  X(void, LineWidth, (GLfloat width), (width))                                            \
  X(void, LinkProgram, (GLuint program), (program))                                       \
  X(void, PixelStorei, (GLenum pname, GLint param), (pname, param))                       \
  X(void, PolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                \
  X(void, ReadPixels,                                                                     \
    (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels),   \
    (x, y, w, h, format, type, pixels))                                                   \
  X(void, RenderbufferStorage, (GLenum target, GLenum format, GLsizei w, GLsizei h),      \
    (target, format, w, h))                                                               \
  X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                \
  X(void, ShaderSource,                                                                   \
    (GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths),   \
    (shader, count, strings, lengths))                                                    \
  X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))          \
  X(void, StencilMask, (GLuint mask), (mask))                                             \
  X(void, StencilOp, (GLenum sfail, GLenum dpfail, GLenum dppass), (sfail, dpfail, dppass))\
  X(void, TexImage2D,                                                                     \
    (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,      \
     GLenum format, GLenum type, const void* pixels),                                     \
    (target, level, internal, w, h, border, format, type, pixels))                        \
  X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))\
  X(void, TexSubImage2D,                                                                  \
    (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,   \
     GLenum type, const void* pixels),                                                    \
    (target, level, x, y, w, h, format, type, pixels))                                    \
  X(void, Uniform1f, (GLint location, GLfloat v0), (location, v0))                        \
  X(void, Uniform1i, (GLint location, GLint v0), (location, v0))                          \
  X(void, Uniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1))        \
  X(void, Uniform2i, (GLint location, GLint v0, GLint v1), (location, v0, v1))            \
  X(void, Uniform3fv, (GLint location, GLsizei count, const GLfloat* v),                  \
    (location, count, v))                                                                 \
  X(void, Uniform3iv, (GLint location, GLsizei count, const GLint* v), (location, count, v))\
  X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* v),                  \
    (location, count, v))                                                                 \
  X(void, Uniform4iv, (GLint location, GLsizei count, const GLint* v), (location, count, v))\
  X(void, UniformMatrix2fv,                                                               \
    (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),               \
    (location, count, transpose, v))                                                      \
  X(void, UniformMatrix3fv,                                                               \
    (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),               \
    (location, count, transpose, v))                                                      \
  X(void, UniformMatrix4fv,                                                               \
    (GLint location, GLsizei count, GLboolean transpose, const GLfloat* v),               \
    (location, count, transpose, v))                                                      \
  X(void, UseProgram, (GLuint program), (program))                                        \
  X(void, ValidateProgram, (GLuint program), (program))                                   \
  X(void, VertexAttribPointer,                                                            \
    (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,         \
     const void* pointer),                                                                \
    (index, size, type, normalized, stride, pointer))                                     \
  X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))

namespace korvaneGL {

// One identifier per entry point of the table, for counting.
enum class Fn : unsigned short {
// The enumerators take the list's order from 0, so ActiveTexture is 0 and AttachShader 1, and
// Count ends up as the number of entry points. The name strings come from the same list and share
// this numbering, which is what lets functionName() index by it.
#define KORVANE_GL_ENUM_(ret, name, params, args) name,
  KORVANE_GL_FUNCTIONS(KORVANE_GL_ENUM_)
#undef KORVANE_GL_ENUM_
  Count
};

// "glEnable" for Fn::Enable.
const char* functionName(Fn fn);

// One recorded call: the entry point and its first arguments as numbers
// (pointers are recorded as 0).
struct Call {
  // Longer calls are cut off after the sixth argument. TexImage2D has nine: target, level,
  // internal, w, h and border are kept, while format, type and pixels are dropped.
  static constexpr int MaxArgs = 6;
  Fn fn = Fn::Count;
  // How many slots of args are filled, which can be less than the function's parameter count: 2
  // for BindTexture, 0 for Finish, but 6 for TexImage2D. Slots from argc on stay 0.
  unsigned char argc = 0;
  double args[MaxArgs] = {};
};

// While alive, every call through the table is counted (and, with keepCalls,
// recorded in order). Logs nest: the newest one records, the previous one is
// restored when it goes.
class CallLog {
public:
  // Takes effect at once and needs no context, since it goes to functionTable() and not to gl().
  // With keepCalls false only the counters move and no Call is stored, so a long run does not grow
  // the log's memory.
  explicit CallLog(bool keepCalls = true);
  // Puts the previous log back into the table, so nested logs have to go in the reverse order of
  // their creation, as scoped objects do. If the older one went first, the younger would later put
  // back a pointer to a log that is gone.
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Calls made while a nested log is alive are missing from the outer one: 3 calls, then 2 under
  // an inner log, leave the outer total at 3.
  std::size_t total() const { return m_total; }
  // Works with or without keepCalls. The index is not checked, so fn has to be a real entry point;
  // Fn::Count lies one past the last counter.
  std::size_t count(Fn fn) const { return m_counts[static_cast<std::size_t>(fn)]; }
  // Calls of fn whose first argument was arg0 (keepCalls only).
  std::size_t count(Fn fn, double arg0) const;
  // Oldest call first, and empty without keepCalls. The reference is to the live vector: another
  // GL call while looping over it may move the elements and invalidate the iterators.
  const std::vector<Call>& calls() const { return m_calls; }
  void clear();

  // Runs before the GL function itself, so what is recorded is what was passed in, not results. A
  // call that ends in a do-nothing entry point is counted all the same, so calls can be counted
  // without a context.
  template <typename Tuple> void add(Fn fn, const Tuple& args) {
    ++m_total;
    ++m_counts[static_cast<std::size_t>(fn)];
    if (m_keepCalls) {
      Call call;
      call.fn = fn;
      // The comma fold runs push() from left to right, so args[0] is the first argument, which
      // count(fn, arg0) relies on. With an empty tuple, as for Flush, it does nothing and argc
      // stays 0.
      std::apply([&call](const auto&... a) { (push(call, a), ...); }, args);
      m_calls.push_back(call);
    }
  }

private:
  template <typename T> static void push(Call& call, const T& value) {
    // Drops this argument and in turn the later ones; without it, the seventh argument of
    // TexSubImage2D would be written past the end of args.
    if (call.argc >= Call::MaxArgs)
      return;
    double v = 0;
    // The branch has to be decided at compile time, because a cast from a pointer to double does
    // not compile. A pointer still takes up its slot as 0: DrawElements with 6 indices gives mode,
    // 6, type, 0 and argc 4.
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
      v = static_cast<double>(value);
    call.args[call.argc++] = v;
  }

  bool m_keepCalls;
  std::size_t m_total = 0;
  std::size_t m_counts[static_cast<std::size_t>(Fn::Count)] = {};
  std::vector<Call> m_calls;
  CallLog* m_previous = nullptr;
};

// Looks up an entry point by its GL name in the current context; null when
// there is no current context or no such function.
using ProcResolver = void* (*)(const char* name);

// Its methods carry the GL names without the prefix, so gl().Enable(GL_BLEND) reaches glEnable.
// The pointers are not null once the constructor has run: they hold either a looked-up address or
// a do-nothing function, which is why the methods call them unchecked.
class Functions {
public:
// For BindTexture this makes a method that logs the tuple (target, texture) and then returns
// p_BindTexture(target, texture). The argument list brings its own parentheses, so it can follow
// both forward_as_tuple and the pointer. The tuple only refers to the parameters, which is enough
// as add() reads them before the method returns.
#define KORVANE_GL_CALL_(ret, name, params, args)                                         \
  ret name params {                                                                       \
    if (m_log)                                                                            \
      m_log->add(Fn::name, std::forward_as_tuple args);                                   \
    return p_##name args;                                                                 \
  }
  KORVANE_GL_FUNCTIONS(KORVANE_GL_CALL_)
#undef KORVANE_GL_CALL_

  bool isResolved() const { return m_resolved; }

  // Fills the table from the current context. Entry points that cannot be
  // found become calls that do nothing (and return 0), so a missing context
  // shows as an error line and a blank picture, never as a jump through null.
  bool resolve();
  // Forget the entry points; the next call resolves them again (a new context).
  void invalidate() { m_resolved = false; }

  // The default resolver asks Qt's current QOpenGLContext.
  static void setResolver(ProcResolver resolver);

private:
  friend class CallLog;
  friend Functions& functionTable();
  Functions();
  void clear();

// Declares, for example, void (APIENTRY* p_Enable)(GLenum cap). The exact type matters, because
// the lookup casts the address to decltype of this member. The null lasts only until the
// constructor calls clear().
#define KORVANE_GL_POINTER_(ret, name, params, args) ret(APIENTRY* p_##name) params = nullptr;
  KORVANE_GL_FUNCTIONS(KORVANE_GL_POINTER_)
#undef KORVANE_GL_POINTER_

  bool m_resolved = false;
  // Set while there is no context, so that the retries by gl() do not log the same error each
  // time; a successful resolve() resets it and the next outage is reported again.
  bool m_reportedFailure = false;
  // The active log, or null when calls are not watched. Not owned: the log enters and removes
  // itself. It survives invalidate() and resolve(), so a log keeps counting across a change of
  // context.
  CallLog* m_log = nullptr;
};

// The table as it is, without resolving it, for code that only hooks in a log or invalidates.
// Built at the first call.
Functions& functionTable();

// The table, resolved from the current context when it is not yet.
inline Functions& gl() {
  Functions& table = functionTable();
  // Checked at each gl() call, not inside the methods. A reference kept across invalidate() would
  // therefore go on calling the old entry points, so fetch gl() anew after a change of context. As
  // long as resolving fails for want of a context, this tries again each time, and the calls
  // meanwhile do nothing.
  if (!table.isResolved())
    table.resolve();
  return table;
}

} // namespace korvaneGL
