#pragma once
// The stage keeps the renderables of each kind in two lists: the active one,
// which frames and picking walk, and the inactive one. Both are linked
// through the hook every renderable carries, so moving one between them
// touches only its own memory and its neighbours'.

#include <boost/intrusive/list.hpp>

// Plain links: the handle alone links and unlinks its renderable, and keeps
// which list holds it. The hook is named rather than found on T, so the
// kinds may be incomplete where a list is declared. No count is kept: a
// switch moves thousands of renderables, and only tests ask for a size.
using ShapeRenderableHook = boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>>;
template <typename T>
using ShapeRenderableList = boost::intrusive::list<T, boost::intrusive::base_hook<ShapeRenderableHook>,
                                                   boost::intrusive::constant_time_size<false>>;

template <typename T> struct ShapeRenderableLists {
  ShapeRenderableList<T> active;
  ShapeRenderableList<T> inactive;

  // Every renderable of the kind, the active ones first.
  template <typename F> void forEach(F&& f) {
    for (T& renderable : active)
      f(renderable);
    for (T& renderable : inactive)
      f(renderable);
  }
};
