// The key of a rendered font.

#include "engine/render/fonts/FontDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

// The order treats bytes as unsigned: \x7f is 127 and \xe9 is 233, so "Z\x7f" comes first. Read as
// signed chars, \xe9 would be -23 and the two would swap.
TEST(FontDescriptor, OrdersByNameBytewiseThenSizeThenStyle) {
  // Each one sorts before the next.
  const std::vector<FontDescriptor> sorted = {
      {"Arial", 12, 1}, {"Arial", 12, 6}, {"Arial", 13, 1}, {"Arial Bold", 8, 1},
      {"Z\x7f", 1, 1},  {"Z\xe9", 1, 1},   {"Z\xe9t", 1, 1},  {"arial", 1, 1},
  };
  // All 64 pairs are compared, an entry with itself included, so the order must be strict and must
  // agree with equality.
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(sorted[i] < sorted[j], i < j) << i << " " << j;
      EXPECT_EQ(sorted[i] == sorted[j], i == j) << i << " " << j;
    }
}

TEST(FontDescriptor, ACopyIsTheSameKeyWithoutTheListeners) {
  struct Counter {
    void onChange(FontDescriptor*) const { ++calls; }
    mutable int calls = 0;
  } counter;
  FontDescriptor original("DejaVu Sans", 16, 4);
  original.listeners.connect(new Callback1<FontDescriptor*>::ConstMemberFunctor<Counter>(
                                 &counter, &Counter::onChange),
                             true);
  FontDescriptor copy(original);
  EXPECT_EQ(copy, original);
  // The copy is called before the original, so a listener carried over by copying would already
  // have raised the counter from 0.
  copy.listeners(&copy);
  EXPECT_EQ(counter.calls, 0);
  original.listeners(&original);
  EXPECT_EQ(counter.calls, 1);
  FontDescriptor assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);
  assigned.listeners(&assigned);
  EXPECT_EQ(counter.calls, 1);
}
