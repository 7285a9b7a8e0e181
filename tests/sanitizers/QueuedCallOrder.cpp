// What Qt's event queue hands over, as ThreadSanitizer sees it. Qt Core is
// built without it and guards its event queues with futexes it cannot see,
// so a queued call (queued signals, invokeMethod) and a deferred delete
// looked unordered with what the posting thread wrote before it posted: the
// functor it made, the object it wrote and then let go with deleteLater().
//
// Every event Qt posts is allocated by Qt Core itself before it is queued,
// on the posting thread, after everything that thread did before posting.
// An allocation that Qt Core makes through operator new releases its
// address; delivering an event acquires the event's address. ThreadSanitizer
// drops what was released on an address when the block is freed, so a
// delivery meets only the release of its own event's allocation: the
// posting thread's work before the post is ordered before the slot or the
// destructor, and nothing else is. A slot of ours that races with the
// posting thread's work after the post is still reported
// (sanitizers.RaceInQueuedSlotIsReported).
//
// The arguments of a queued call are copies that Qt Core makes on the
// posting thread, after it allocated the event, with the copy function the
// program registered for their type; it destroys them with that type's
// destroy function once the call ran, or once it was dropped undelivered
// (its receiver went first). The registration of a type passes through
// here: its copy releases the copy's address once made, a delivery acquires
// its arguments' addresses with its event's, and a destruction acquires the
// address first (a dropped call is never delivered). A value of ours copied
// on the render thread looked unordered with its slot's reads and its
// destruction on the GUI thread.
//
// Built without the sanitizer, so that operator new passes every other
// caller on to the runtime's own with a jump: the runtime then sees the
// real caller, and tsan.supp's called_from_lib rules still match the
// libraries' allocations. Qt Core's own allocations stay ignored as that
// rule ignores them; only their release is added.
//
// Linked into every program in the thread sanitizer build
// (cmake/Korvane.cmake); it does nothing in a program without Qt.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <utility>

extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}

namespace {

using New = void* (*)(std::size_t);
using NewNoThrow = void* (*)(std::size_t, const std::nothrow_t&) noexcept;

// The runtime's operator new, found on first use (static constructors of
// the libraries allocate before ours runs).
New g_runtimeNew = nullptr;
NewNoThrow g_runtimeNewNoThrow = nullptr;

// Qt Core's code; empty until found, and in a program without Qt.
std::uintptr_t g_qtCoreBegin = 0;
std::uintptr_t g_qtCoreEnd = 0;

int findQtCore(dl_phdr_info* info, std::size_t, void*) {
  if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libQt5Core.so"))
    return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && (header.p_flags & PF_X)) {
      g_qtCoreBegin = info->dlpi_addr + header.p_vaddr;
      g_qtCoreEnd = g_qtCoreBegin + header.p_memsz;
      return 1;
    }
  }
  return 0;
}

bool fromQtCore(void* caller) {
  const auto at = reinterpret_cast<std::uintptr_t>(caller);
  return at >= g_qtCoreBegin && at < g_qtCoreEnd;
}

New runtimeNew() {
  if (!g_runtimeNew)
    g_runtimeNew = reinterpret_cast<New>(dlsym(RTLD_NEXT, "_Znwm"));
  return g_runtimeNew;
}

NewNoThrow runtimeNewNoThrow() {
  if (!g_runtimeNewNoThrow)
    g_runtimeNewNoThrow = reinterpret_cast<NewNoThrow>(dlsym(RTLD_NEXT, "_ZnwmRKSt9nothrow_t"));
  return g_runtimeNewNoThrow;
}

// Qt Quick's threaded render loop syncs an item (updatePaintNode, on the
// render thread) while the GUI thread waits for it, on a wait condition TSan
// cannot see (app/common/RenderSync.h). The GUI thread is the main thread.
pthread_t g_mainThread;
char g_guiSide;    // released as each event on the GUI thread starts
char g_renderSide; // released as each sync of an item ends

// Qt 5.15's QMetaCallEvent, which no public header describes: the type
// of any QEvent, then the call's argument count and its array of argument
// copies. Qt Core allocates the event before it copies the arguments into
// it, so the event's own release does not cover the copies; each copy
// released its address once made (below). Read only under the Qt that
// was found at the start.
constexpr std::size_t kEventTypeAt = 16;
constexpr unsigned short kMetaCall = 43;
constexpr std::size_t kArgumentsAt = 48;
constexpr std::size_t kArgumentCountAt = 64;
bool g_knownMetaCallLayout = false;

void acquireArguments(void* event) {
  const char* raw = static_cast<const char*>(event);
  unsigned short type = 0;
  std::memcpy(&type, raw + kEventTypeAt, sizeof type);
  if (type != kMetaCall)
    return;
  void** arguments = nullptr;
  int count = 0;
  std::memcpy(&arguments, raw + kArgumentsAt, sizeof arguments);
  std::memcpy(&count, raw + kArgumentCountAt, sizeof count);
  // The first is the return value's place, empty for a queued call.
  if (!arguments || count < 2 || count > 64)
    return;
  for (int i = 1; i < count; ++i)
    if (arguments[i])
      __tsan_acquire(arguments[i]);
}

// QInternal::EventNotifyCallback: { receiver, event, result }, on the
// receiving thread before the event is delivered. False: deliver it.
bool acquireEvent(void** data) {
  __tsan_acquire(data[1]);
  if (g_knownMetaCallLayout)
    acquireArguments(data[1]);
  if (pthread_equal(pthread_self(), g_mainThread)) {
    // What the GUI thread did is before any sync to come (the sync waits
    // for it to post its request from an event), and every sync that ended
    // is before this event (the GUI thread waited for it).
    __tsan_release(&g_guiSide);
    __tsan_acquire(&g_renderSide);
  }
  return false;
}

// QInternal::registerCallback(QInternal::EventNotifyCallback, ...), looked
// up so that a program without Qt does not load it (Qt 5's enum: the
// callback is its first value).
using Register = bool (*)(int, bool (*)(void**));
constexpr int kEventNotifyCallback = 0;

__attribute__((constructor)) void orderQueuedCalls() {
  g_mainThread = pthread_self();
  runtimeNew();
  runtimeNewNoThrow();
  const auto registerCallback =
      reinterpret_cast<Register>(dlsym(RTLD_DEFAULT, "_ZN9QInternal16registerCallbackENS_8CallbackEPFbPPvE"));
  if (!registerCallback)
    return;
  dl_iterate_phdr(findQtCore, nullptr);
  using Version = const char* (*)();
  const auto version = reinterpret_cast<Version>(dlsym(RTLD_DEFAULT, "qVersion"));
  g_knownMetaCallLayout = version && std::strncmp(version(), "5.15.", 5) == 0;
  registerCallback(kEventNotifyCallback, acquireEvent);
}

__attribute__((noinline)) void* newFromQtCore(std::size_t size) {
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
  void* block = runtimeNew()(size);
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
  __tsan_release(block);
  return block;
}

__attribute__((noinline)) void* newFromQtCore(std::size_t size, const std::nothrow_t& tag) noexcept {
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
  void* block = runtimeNewNoThrow()(size, tag);
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
  if (block)
    __tsan_release(block);
  return block;
}

} // namespace

// Every other caller: a jump to the runtime's, which sees that caller.
void* operator new(std::size_t size) {
  if (fromQtCore(__builtin_return_address(0)))
    return newFromQtCore(size);
  return runtimeNew()(size);
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
  if (fromQtCore(__builtin_return_address(0)))
    return newFromQtCore(size, tag);
  return runtimeNewNoThrow()(size, tag);
}

namespace {

// QMetaType's Destructor and Constructor.
using Destruct = void (*)(void*);
using Construct = void* (*)(void*, const void*);

// The registered functions, each behind a pair of its own below (a plain
// function pointer carries no type). A program registers a few hundred
// types of its own; past this number they go unwrapped.
constexpr std::size_t kWrappedTypes = 1024;
Destruct g_destructs[kWrappedTypes];
Construct g_constructs[kWrappedTypes];
std::size_t g_wrapped = 0;
std::mutex g_wrapping;

template <std::size_t N> void destructAfterItsCopy(void* data) {
  __tsan_acquire(data);
  g_destructs[N](data);
}

template <std::size_t N> void* constructAndRelease(void* where, const void* copy) {
  void* made = g_constructs[N](where, copy);
  if (made)
    __tsan_release(made);
  return made;
}

template <std::size_t... N> constexpr auto destructTable(std::index_sequence<N...>) {
  return std::array<Destruct, sizeof...(N)>{&destructAfterItsCopy<N>...};
}

template <std::size_t... N> constexpr auto constructTable(std::index_sequence<N...>) {
  return std::array<Construct, sizeof...(N)>{&constructAndRelease<N>...};
}

const auto g_destructWrappers = destructTable(std::make_index_sequence<kWrappedTypes>());
const auto g_constructWrappers = constructTable(std::make_index_sequence<kWrappedTypes>());

// The same pair wrapped once, however often its type is registered.
std::pair<Destruct, Construct> wrapped(Destruct destruct, Construct construct) {
  if (!destruct || !construct)
    return {destruct, construct};
  std::lock_guard<std::mutex> lock(g_wrapping);
  for (std::size_t i = 0; i < g_wrapped; ++i)
    if (g_destructs[i] == destruct && g_constructs[i] == construct)
      return {g_destructWrappers[i], g_constructWrappers[i]};
  if (g_wrapped == kWrappedTypes)
    return {destruct, construct};
  g_destructs[g_wrapped] = destruct;
  g_constructs[g_wrapped] = construct;
  const std::size_t at = g_wrapped++;
  return {g_destructWrappers[at], g_constructWrappers[at]};
}

// QMetaType::registerNormalizedType(const QByteArray&, Destructor,
// Constructor, int, TypeFlags, const QMetaObject*), which
// qRegisterMetaType calls from the program's code; TypeFlags is one int.
using RegisterType = int (*)(const void*, Destruct, Construct, int, int, const void*);
#define KORVANE_REGISTER_TYPE _ZN9QMetaType22registerNormalizedTypeERK10QByteArrayPFvPvEPFS3_S3_PKvEi6QFlagsINS_8TypeFlagEEPK11QMetaObject

} // namespace

#define KORVANE_STRING(name) #name
#define KORVANE_NAME(name) KORVANE_STRING(name)

// The program's definition comes first: Qt Core's own is called with the
// wrapped pair.
extern "C" int KORVANE_REGISTER_TYPE(const void* name, Destruct destruct, Construct construct, int size, int flags,
                                     const void* metaObject) {
  static const auto qtCore = reinterpret_cast<RegisterType>(dlsym(RTLD_NEXT, KORVANE_NAME(KORVANE_REGISTER_TYPE)));
  const auto [wrappedDestruct, wrappedConstruct] = wrapped(destruct, construct);
  return qtCore(name, wrappedDestruct, wrappedConstruct, size, flags, metaObject);
}

// Pulled out of its archive by this name (cmake/Korvane.cmake).
extern "C" void korvane_order_queued_calls() {}

// app/common/RenderSync.h, around an item's sync on the render thread.
extern "C" void korvane_render_sync_begin() { __tsan_acquire(&g_guiSide); }
extern "C" void korvane_render_sync_end() { __tsan_release(&g_renderSide); }
extern "C" void korvane_render_sync_waited() { __tsan_acquire(&g_renderSide); }
