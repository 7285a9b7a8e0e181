/*
 * Runs PROJ conversions for handles that hold only a definition text and an id. The PROJ objects
 * live in per-thread tables, because a PROJ context must not be used by two threads at once.
 * Single-handle conversions look up the calling thread's copy by id and make it on first use,
 * while a conversion between two references builds a temporary operation for each call. A point
 * that fails comes back as HUGE_VAL in both x and y.
 */
#include "engine/geodata/geo/ProjHandle.h"

#include "engine/geodata/geo/Datum.h"

#include <proj.h>

#include <atomic>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

// One PROJ context per thread, with this thread's copies of the handles it
// has used. Freed when the thread ends.
struct ThreadProj {
  PJ_CONTEXT* ctx = nullptr;
  std::unordered_map<uint64_t, PJ*> ops;

  ~ThreadProj() {
    // The operations were created in ctx, so they have to go before it does.
    for (auto& entry : ops) proj_destroy(entry.second);
    if (ctx) proj_context_destroy(ctx);
  }
};

// Handles that outlive the thread's own storage (statics destroyed at exit
// on the main thread) must not touch it any more.
thread_local bool t_threadProjGone = false;

// The destructor body runs before the member is destroyed, so the flag is already set while the
// operations and the context are being freed.
struct ThreadProjOwner {
  ThreadProj state;
  ~ThreadProjOwner() { t_threadProjGone = true; }
};

ThreadProj* threadProj() {
  if (t_threadProjGone) return nullptr;
  thread_local ThreadProjOwner owner;
  if (!owner.state.ctx) {
    owner.state.ctx = proj_context_create();
    // Callers judge failures by the HUGE_VAL results; PROJ's own messages on
    // standard error would only be noise.
    proj_log_level(owner.state.ctx, PJ_LOG_NONE);
  }
  return &owner.state;
}

// Ids are not reused, so a copy left in another thread's table by a destroyed handle cannot be
// mistaken for a newer handle's.
std::atomic<uint64_t> s_nextId{1};

// The table keeps ownership of the result. A failed creation is not stored, so the next call tries
// again.
PJ* operationFor(uint64_t id, const std::string& definition) {
  ThreadProj* tp = threadProj();
  if (!tp) return nullptr;
  auto it = tp->ops.find(id);
  if (it != tp->ops.end()) return it->second;
  PJ* op = proj_create(tp->ctx, definition.c_str());
  if (op) tp->ops.emplace(id, op);
  return op;
}

bool isGeographic(PJ* crs) {
  const PJ_TYPE t = proj_get_type(crs);
  return t == PJ_TYPE_GEOGRAPHIC_2D_CRS || t == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
         t == PJ_TYPE_GEOGRAPHIC_CRS;
}

// Without +type=crs PROJ reads a +proj text as a conversion, which cannot serve as an end of a
// CRS-to-CRS operation.
std::string asCrs(const std::string& definition) {
  if (definition.find("+type=crs") != std::string::npos) return definition;
  return definition + " +type=crs";
}

bool trans(PJ* op, PJ_DIRECTION direction, double& x, double& y) {
  if (!op) {
    x = y = HUGE_VAL;
    return false;
  }
  proj_errno_reset(op);
  PJ_COORD c = proj_coord(x, y, 0, 0);
  c = proj_trans(op, direction, c);
  if (!std::isfinite(c.xy.x) || !std::isfinite(c.xy.y)) {
    x = y = HUGE_VAL;
    return false;
  }
  x = c.xy.x;
  y = c.xy.y;
  return true;
}

} // namespace

ProjHandle::ProjHandle(std::string definition)
    : m_definition(std::move(definition)), m_id(s_nextId.fetch_add(1)) {}

std::unique_ptr<ProjHandle> ProjHandle::create(const std::string& definition) {
  std::unique_ptr<ProjHandle> handle(new ProjHandle(definition));
  // Making this thread's copy now rejects an unreadable definition before the caller gets a
  // handle.
  if (!operationFor(handle->m_id, handle->m_definition)) return nullptr;
  return handle;
}

ProjHandle::~ProjHandle() {
  // Copies made by other threads stay with those threads until they end;
  // only long-lived handles are shared across threads.
  if (t_threadProjGone) return;
  ThreadProj* tp = threadProj();
  auto it = tp->ops.find(m_id);
  if (it != tp->ops.end()) {
    proj_destroy(it->second);
    tp->ops.erase(it);
  }
}

bool ProjHandle::forward(double& x, double& y) const {
  return trans(operationFor(m_id, m_definition), PJ_FWD, x, y);
}

bool ProjHandle::inverse(double& x, double& y) const {
  return trans(operationFor(m_id, m_definition), PJ_INV, x, y);
}

long ProjHandle::forward(long count, double* xy) const {
  if (count <= 0) return 0;
  PJ* op = operationFor(m_id, m_definition);
  if (op) {
    proj_errno_reset(op);
    const size_t stride = 2 * sizeof(double);
    // Pairs are packed x0, y0, x1, y1, so x and y both advance by two doubles.
    proj_trans_generic(op, PJ_FWD, xy, stride, static_cast<size_t>(count), xy + 1, stride,
                       static_cast<size_t>(count), nullptr, 0, 0, nullptr, 0, 0);
  }
  long failed = 0;
  for (long i = 0; i < count; ++i) {
    double& x = xy[2 * i];
    double& y = xy[2 * i + 1];
    // Without an operation every pair fails and the answer equals count.
    if (!op || !std::isfinite(x) || !std::isfinite(y)) {
      x = y = HUGE_VAL;
      ++failed;
    }
  }
  return failed;
}

// The offset counts doubles between neighbouring points: for packed x, y, z it is 3, so point 2
// has its x at x[6]. An answer of -1 leaves the arrays untouched; otherwise it is the number of
// failed points.
long ProjHandle::transform(const ProjHandle& source, const ProjHandle& target, long count,
                           int offset, double* x, double* y, double* z) {
  ThreadProj* tp = threadProj();
  if (!tp || count < 0 || offset < 1 || !x || !y) return -1;
  PJ* src = proj_create(tp->ctx, asCrs(source.m_definition).c_str());
  PJ* dst = proj_create(tp->ctx, asCrs(target.m_definition).c_str());
  PJ* op = (src && dst) ? proj_create_crs_to_crs_from_pj(tp->ctx, src, dst, nullptr, nullptr)
                        : nullptr;
  const bool srcGeographic = src && isGeographic(src);
  const bool dstGeographic = dst && isGeographic(dst);
  proj_destroy(src);
  proj_destroy(dst);
  if (!op) return -1;

  const size_t stride = sizeof(double) * static_cast<size_t>(offset);
  auto at = [offset](double* a, long i) -> double& { return a[i * offset]; };
  // Callers keep geographic coordinates in radians, but these CRS operations work in degrees: pi/2
  // goes in as 90.
  if (srcGeographic) {
    for (long i = 0; i < count; ++i) {
      at(x, i) *= geoconst::RAD_TO_DEG;
      at(y, i) *= geoconst::RAD_TO_DEG;
    }
  }
  proj_trans_generic(op, PJ_FWD, x, stride, static_cast<size_t>(count), y, stride,
                     static_cast<size_t>(count), z, z ? stride : 0,
                     z ? static_cast<size_t>(count) : 0, nullptr, 0, 0);
  proj_destroy(op);

  long failed = 0;
  for (long i = 0; i < count; ++i) {
    double& px = at(x, i);
    double& py = at(y, i);
    if (!std::isfinite(px) || !std::isfinite(py)) {
      px = py = HUGE_VAL;
      ++failed;
    } else if (dstGeographic) {
      px *= geoconst::DEG_TO_RAD;
      py *= geoconst::DEG_TO_RAD;
    }
  }
  return failed;
}
