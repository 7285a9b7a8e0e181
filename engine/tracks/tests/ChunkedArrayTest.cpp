#include "engine/tracks/model/ChunkedArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace {

// Small chunks so that every operation crosses chunk borders.
using Small = ChunkedArray<int, 4>;

// Larger chunks whose first one grows (1, 2, 4, ... 64) before it is whole.
using Growing = ChunkedArray<int, 64>;

template <typename Array> void expectSame(const std::deque<int>& model, const Array& a) {
  ASSERT_EQ(model.size(), a.size());
  EXPECT_TRUE(std::equal(model.begin(), model.end(), a.begin(), a.end()));
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(model[i], a[i]) << "at " << i;
}

template <typename Array, std::size_t Chunk> void randomOperationsMatchADeque(int steps) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::deque<int> model;
    Array a;
    int next = 0;
    for (int step = 0; step < steps; ++step) {
      const int op = static_cast<int>(random() % 10);
      const std::size_t pos = model.empty() ? 0 : random() % (model.size() + 1);
      if (op <= 2) {
        model.push_back(next);
        a.push_back(next++);
      } else if (op == 3) {
        std::vector<int> run(random() % 11);
        for (int& v : run) v = next++;
        model.insert(model.end(), run.begin(), run.end());
        if (random() % 2) {
          a.append(run.data(), run.size());
        } else {
          // Made in place: runs that never pass a chunk's end, in order.
          std::size_t made = 0;
          a.appendWith(run.size(), [&](int* place, std::size_t n) {
            ASSERT_GT(n, 0u);
            ASSERT_LE(n, Chunk);
            for (std::size_t i = 0; i < n; ++i) place[i] = run[made++];
          });
          EXPECT_EQ(made, run.size());
        }
      } else if (op == 4 && !model.empty()) {
        model.pop_front();
        a.pop_front();
      } else if (op == 5 || op == 6) {
        EXPECT_EQ(*model.insert(model.begin() + pos, next), *a.insert(a.begin() + pos, next));
        ++next;
      } else if (op == 7 && pos < model.size()) {
        model.erase(model.begin() + pos);
        EXPECT_EQ(pos, a.erase(a.begin() + pos).index());
      } else if (op == 8 && pos < model.size()) {
        const std::size_t last = pos + random() % (model.size() - pos + 1);
        model.erase(model.begin() + pos, model.begin() + last);
        a.erase(a.begin() + pos, a.begin() + last);
      } else if (op == 9) {
        // Values made equal in runs, then the copies dropped.
        for (std::size_t i = 0; i < model.size(); ++i) model[i] = a[i] = model[i] / 3;
        model.erase(std::unique(model.begin(), model.end()), model.end());
        a.erase(std::unique(a.begin(), a.end()), a.end());
      }
      ASSERT_NO_FATAL_FAILURE(expectSame(model, a));
    }
    a.clear();
    EXPECT_TRUE(a.empty());
    a.push_back(5);
    EXPECT_EQ(5, a.front());
    EXPECT_EQ(5, a.back());
  }
}

TEST(ChunkedArrayTest, RandomOperationsMatchADeque) { randomOperationsMatchADeque<Small, 4>(400); }

TEST(ChunkedArrayTest, RandomOperationsMatchADequeWhileTheFirstChunkGrows) {
  randomOperationsMatchADeque<Growing, 64>(600);
}

TEST(ChunkedArrayTest, GrowingLeavesStoredElementsInPlace) {
  Small a;
  a.push_back(1);
  const int* first = &a[0];
  std::vector<int> run(1000, 7);
  a.append(run.data(), run.size());
  for (int i = 0; i < 1000; ++i) a.push_back(i);
  EXPECT_EQ(first, &a[0]);
  EXPECT_EQ(1, a[0]);
  EXPECT_EQ(2001u, a.size());
}

TEST(ChunkedArrayTest, SlidingWindowReusesItsChunks) {
  Small a;
  for (int i = 0; i < 8; ++i) a.push_back(i);
  // Drop one at the front, add one at the end: an emptied chunk comes back
  // at the end, so the window keeps the chunks it started with.
  for (int i = 8; i < 200; ++i) {
    a.pop_front();
    a.push_back(i);
    ASSERT_EQ(i - 7, a.front());
    ASSERT_EQ(i, a.back());
    ASSERT_LE(a.capacity(), 12u);
  }
  EXPECT_EQ(8u, a.size());
  EXPECT_THROW(Small().pop_front(), std::out_of_range);
}

// A short sequence takes a small block, not a whole chunk: a track of many
// one-point segments took a whole chunk (and a page of memory) per point.
// The first chunk grows to a whole one; from then on nothing moves.
TEST(ChunkedArrayTest, AShortSequenceTakesASmallBlockThatGrowsToAWholeChunk) {
  using Large = ChunkedArray<int, 1024>;
  Large one;
  one.push_back(5);
  EXPECT_EQ(Large::kFirstChunk, one.capacity());
  EXPECT_EQ(1u, one.capacity());
  one.push_back(6);
  EXPECT_EQ(2u, one.capacity());
  EXPECT_EQ(5, one[0]);
  EXPECT_EQ(6, one[1]);
  Large a;
  for (int i = 0; i < 1024; ++i) {
    a.push_back(i);
    ASSERT_GE(a.capacity(), a.size());
    ASSERT_LE(a.capacity(), 1024u);
  }
  EXPECT_EQ(1024u, a.capacity());
  const int* first = &a[0];
  std::vector<int> run(3000, 7);
  a.append(run.data(), run.size());
  a.appendWith(500, [](int* place, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) place[i] = 9;
  });
  EXPECT_EQ(first, &a[0]);
  ASSERT_EQ(4524u, a.size());
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(i, a[i]);
  EXPECT_EQ(7, a[1024]);
  EXPECT_EQ(7, a[4023]);
  EXPECT_EQ(9, a[4024]);
  // A run appended to a short sequence lands whole, in the first chunk
  // grown to hold it.
  Large b;
  b.push_back(1);
  b.append(run.data(), 100);
  EXPECT_EQ(128u, b.capacity());
  EXPECT_EQ(7, b[100]);
  // A value taken from the sequence itself survives the first chunk's move.
  Large c;
  for (int i = 0; i < 16; ++i) c.push_back(i);
  c.push_back(c[3]);
  EXPECT_EQ(3, c[16]);
  // A window sliding through a short sequence keeps its elements.
  Large w;
  for (int i = 0; i < 5; ++i) w.push_back(i);
  for (int i = 5; i < 3000; ++i) {
    w.pop_front();
    w.push_back(i);
    ASSERT_EQ(i - 4, w.front());
    ASSERT_EQ(i, w.back());
  }
  ASSERT_LE(w.capacity(), 2048u);
}

} // namespace
