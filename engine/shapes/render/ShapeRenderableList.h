#pragma once
// The stage keeps the renderables of each kind in two lists: the active one,
// which frames and picking walk, and the inactive one. Both are linked
// through the hook every renderable carries, so moving one between them
// touches only its own memory and its neighbours'.

#include <boost/intrusive/list.hpp>

// The hook is named rather than found on T, so the kinds may be incomplete
// where a list is declared.
template <typename T>
using ShapeRenderableList = boost::intrusive::list<T, boost::intrusive::base_hook<boost::intrusive::list_base_hook<>>>;

template <typename T> struct ShapeRenderableLists {
  ShapeRenderableList<T> active;
  ShapeRenderableList<T> inactive;
};
