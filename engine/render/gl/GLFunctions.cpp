/*
 * Looks up the address of each listed entry point and puts a do-nothing function wherever none is
 * found. gl() calls resolve(), which asks s_resolver, by default Qt's current context, for one
 * name after another. All of it works on the single table from functionTable(), whose m_log
 * pointer CallLog swaps as logs come and go.
 */
#include "engine/render/gl/GLFunctions.h"

#include "engine/foundation/util/Log.h"

#include <QOpenGLContext>

namespace korvaneGL {

namespace {

template <typename F> struct NoOp;
template <typename R, typename... A> struct NoOp<R(APIENTRY*)(A...)> {
  // R() is zero or null, and nothing for void, so GetError yields 0 (GL_NO_ERROR). Output pointers
  // are left unwritten: after GenTextures the caller's array holds what it held before.
  static R APIENTRY call(A...) { return R(); }
};

void* qtResolver(const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  if (!context)
    return nullptr;
  return reinterpret_cast<void*>(context->getProcAddress(name));
}

ProcResolver s_resolver = &qtResolver;

const char* const s_names[] = {
#define KORVANE_GL_NAME_(ret, name, params, args) "gl" #name,
    KORVANE_GL_FUNCTIONS(KORVANE_GL_NAME_)
#undef KORVANE_GL_NAME_
};

} // namespace

const char* functionName(Fn fn) {
  const auto index = static_cast<std::size_t>(fn);
  return index < static_cast<std::size_t>(Fn::Count) ? s_names[index] : "?";
}

Functions::Functions() { clear(); }

void Functions::clear() {
#define KORVANE_GL_NOOP_(ret, name, params, args) p_##name = &NoOp<decltype(p_##name)>::call;
  KORVANE_GL_FUNCTIONS(KORVANE_GL_NOOP_)
#undef KORVANE_GL_NOOP_
}

bool Functions::resolve() {
  if (!s_resolver(/*probe*/ "glGetError")) {
    // Without a context every call is a no-op (entry points of a context
    // that is gone must not be called); say so once per outage.
    clear();
    if (!m_reportedFailure)
      LOG_ERROR("No current OpenGL context: OpenGL calls are ignored.");
    m_reportedFailure = true;
    // m_resolved is not set here, so gl() tries again at its next use and picks up a context that
    // appears later.
    return false;
  }
  bool complete = true;
#define KORVANE_GL_RESOLVE_(ret, name, params, args)                                      \
  if (void* address = s_resolver("gl" #name)) {                                           \
    p_##name = reinterpret_cast<decltype(p_##name)>(address);                             \
  } else {                                                                                \
    p_##name = &NoOp<decltype(p_##name)>::call;                                           \
    LOG_ERROR("OpenGL entry point not available: gl" #name);                              \
    complete = false;                                                                     \
  }
  KORVANE_GL_FUNCTIONS(KORVANE_GL_RESOLVE_)
#undef KORVANE_GL_RESOLVE_
  m_resolved = true;
  m_reportedFailure = false;
  // False tells of a missing entry point, yet the table counts as resolved: gl() does not look
  // again until invalidate().
  return complete;
}

void Functions::setResolver(ProcResolver resolver) {
  s_resolver = resolver ? resolver : &qtResolver;
  functionTable().invalidate();
}

Functions& functionTable() {
  static Functions table;
  return table;
}

CallLog::CallLog(bool keepCalls) : m_keepCalls(keepCalls) {
  Functions& table = functionTable();
  m_previous = table.m_log;
  table.m_log = this;
}

CallLog::~CallLog() { functionTable().m_log = m_previous; }

std::size_t CallLog::count(Fn fn, double arg0) const {
  std::size_t n = 0;
  // Exact comparison works here, as 32-bit integers and floats fit a double without rounding.
  for (const Call& call : m_calls)
    if (call.fn == fn && call.argc > 0 && call.args[0] == arg0)
      ++n;
  return n;
}

void CallLog::clear() {
  m_total = 0;
  for (auto& c : m_counts)
    c = 0;
  m_calls.clear();
}

} // namespace korvaneGL
