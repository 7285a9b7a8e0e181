/*
 * Checks the layout, products, sub-matrices and inverses of the 4x4 matrix against hand-worked
 * values. The cases share one convention: points are row vectors, so the left factor of a product
 * acts first and a translation sits in elements 12 to 14. Small helpers build matrices whose
 * results are easy to trace and compare them element by element. Products of small whole numbers
 * are compared exactly, inverses mostly within a tolerance.
 */
#include "engine/foundation/math/Matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each element holds its own index, so a value in a result tells which element it came from.
template <typename T> Matrix4x4T<T> counting() {
  Matrix4x4T<T> m;
  for (int k = 0; k < 16; ++k)
    m.m[k] = static_cast<T>(k);
  return m;
}

// EXPECT_NEAR does not stop at the first mismatch, so one run reports each element that is off.
template <typename T> void expectNear(const Matrix4x4T<T>& a, const Matrix4x4T<T>& b, double tol) {
  for (int k = 0; k < 16; ++k)
    EXPECT_NEAR(a.m[k], b.m[k], tol) << "element " << k;
}

// Row-vector form, with the sines placed so that (1, 0, 0) goes to (cos, sin, 0): x' = m0 and y' =
// m1.
Matrix4x4d rotationZ(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return Matrix4x4d(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

} // namespace

TEST(MatrixLayout, TranslationLivesAtTwelveToFourteenInBothReadings) {
  const Matrix4x4d t = Matrix4x4d::translation(1, 2, 3);
  // Memory: translation at 12, 13, 14; 0 at 3, 7, 11; 1 at 15.
  EXPECT_EQ(t.m[12], 1);
  EXPECT_EQ(t.m[13], 2);
  EXPECT_EQ(t.m[14], 3);
  EXPECT_EQ(t.m[3], 0);
  EXPECT_EQ(t.m[7], 0);
  EXPECT_EQ(t.m[11], 0);
  EXPECT_EQ(t.m[15], 1);
  // Row-vector reading: row 3 holds the translation (element (r, c) = m[4r + c]).
  EXPECT_EQ(t.at(3, 0), 1);
  EXPECT_EQ(t.at(3, 2), 3);
  // Column-vector reading of the same memory (element (r, c) = m[4c + r]):
  // p' = (m0 px + m4 py + m8 pz + m12, m1 px + ..., m2 px + ...).
  const Vector3d p(10, 20, 30);
  const Vector3d moved = t.transformPoint(p);
  EXPECT_EQ(moved, Vector3d(11, 22, 33));
  EXPECT_EQ(moved.x, t.m[0] * p.x + t.m[4] * p.y + t.m[8] * p.z + t.m[12]);
  EXPECT_EQ(t.transformVector(p), p); // directions do not move
}

TEST(MatrixProduct, AppliesTheLeftFactorFirst) {
  const Matrix4x4d s = Matrix4x4d::scale(2, 2, 2);
  const Matrix4x4d t = Matrix4x4d::translation(1, 0, 0);
  // s * t: scale, then translate. In column-vector notation this is T x S.
  EXPECT_EQ((s * t).transformPoint(Vector3d(1, 0, 0)), Vector3d(3, 0, 0));
  // Order matters: t * s moves 1 to 2 and then doubles it to 4, while s * t doubles 1 to 2 and
  // then adds 1, giving 3.
  EXPECT_EQ((t * s).transformPoint(Vector3d(1, 0, 0)), Vector3d(4, 0, 0));
  EXPECT_EQ((s * t).transformPoint(Vector3d(1, 0, 0)),
            t.transformPoint(s.transformPoint(Vector3d(1, 0, 0))));
}

TEST(MatrixProduct, IdentityAndTranslationsCompose) {
  const Matrix4x4d m = counting<double>();
  EXPECT_EQ(Matrix4x4d::identity() * m, m);
  EXPECT_EQ(m * Matrix4x4d::identity(), m);
  const Matrix4x4d ab = Matrix4x4d::translation(1, 2, 3) * Matrix4x4d::translation(10, 20, 30);
  EXPECT_EQ(ab, Matrix4x4d::translation(11, 22, 33));
  const Matrix4x4f abf = Matrix4x4f::translation(1, 2, 3) * Matrix4x4f::translation(-1, 0, 0.5f);
  EXPECT_EQ(abf, Matrix4x4f::translation(0, 2, 3.5f));
}

TEST(MatrixProduct, FollowsTheElementFormula) {
  const Matrix4x4d a = counting<double>();
  // Transposing makes b differ from a, with b.m[4r + c] = 4c + r, so a product that mixes up rows
  // and columns can't pass.
  const Matrix4x4d b = counting<double>().transposed();
  const Matrix4x4d r = a * b;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(r.m[4 * i + j], a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] +
                                    a.m[4 * i + 2] * b.m[8 + j] + a.m[4 * i + 3] * b.m[12 + j]);
  // Row 0 of a is (0, 1, 2, 3), column 0 of b is (0, 1, 2, 3).
  EXPECT_EQ(r.m[0], 14);
}

TEST(MatrixSubMatrix, DropsTheGivenColumnAndRow) {
  struct Case { int column, row; double expected[9]; };
  // In the counting matrix element k sits in column k % 4 and row k / 4. Dropping column 3 and row
  // 1 removes 3, 7, 11, 15 and 4 to 7. The pairs (3, 1) and (1, 3) would expose swapped arguments.
  const Case cases[] = {
      {0, 0, {5, 6, 7, 9, 10, 11, 13, 14, 15}},
      {3, 1, {0, 1, 2, 8, 9, 10, 12, 13, 14}},
      {1, 3, {0, 2, 3, 4, 6, 7, 8, 10, 11}},
  };
  const Matrix4x4d m = counting<double>();
  for (const Case& c : cases) {
    const Matrix3x3d sub = m.getSubMatrix(c.column, c.row);
    for (int k = 0; k < 9; ++k)
      EXPECT_EQ(sub.s[k], c.expected[k]) << c.column << "," << c.row << " element " << k;
  }
  const Matrix3x3f subf = counting<float>().getSubMatrix(0, 0);
  EXPECT_EQ(subf.s[0], 5.0f);
  EXPECT_EQ(subf.s[8], 15.0f);
}

TEST(MatrixInverse, OfScaleWithTranslation) {
  // The translation comes last, so it stays unscaled at (1, 2, 3). The inverse undoes it first and
  // scales afterwards, which gives -1 * 0.5, -2 * 0.25 and -3 * 0.125 in elements 12 to 14.
  const Matrix4x4d m = Matrix4x4d::scale(2, 4, 8) * Matrix4x4d::translation(1, 2, 3);
  const Matrix4x4d inv = m.inverse();
  const Matrix4x4d expected =
      Matrix4x4d::translation(-1, -2, -3) * Matrix4x4d::scale(0.5, 0.25, 0.125);
  expectNear(inv, expected, 1e-12);
  EXPECT_DOUBLE_EQ(inv.m[0], 0.5);
  EXPECT_DOUBLE_EQ(inv.m[5], 0.25);
  EXPECT_DOUBLE_EQ(inv.m[10], 0.125);
  EXPECT_DOUBLE_EQ(inv.m[12], -0.5);
  EXPECT_DOUBLE_EQ(inv.m[13], -0.5);
  EXPECT_DOUBLE_EQ(inv.m[14], -0.375);
  expectNear(m * inv, Matrix4x4d::identity(), 1e-12);
  expectNear(inv * m, Matrix4x4d::identity(), 1e-12);
}

TEST(MatrixInverse, OfAGeneralMatrixInBothPrecisions) {
  // Elements 3, 7 and 11 are 0.5, 0 and 1, so this is not an affine matrix and needs the full
  // inverse.
  const Matrix4x4d m(2, 1, 0, 0.5, 1, 3, 1, 0, 0, 1, 4, 1, 0.5, 0, 1, 5);
  expectNear(m * m.inverse(), Matrix4x4d::identity(), 1e-12);
  const Matrix4x4f mf(2, 1, 0, 0.5f, 1, 3, 1, 0, 0, 1, 4, 1, 0.5f, 0, 1, 5);
  expectNear(mf * mf.inverse(), Matrix4x4f::identity(), 1e-5);
}

TEST(MatrixInverse, OfNullIsNotFinite) {
  // The general inverse does not report a singular matrix: the result is filled with infinities or
  // NaNs, so a caller has to test for it. affine_inverse() returns the null matrix instead.
  const Matrix4x4d inv = Matrix4x4d::null.inverse();
  for (double v : inv.m)
    EXPECT_FALSE(std::isfinite(v));
}

TEST(MatrixAffineInverse, OfRotationWithTranslation) {
  const Matrix4x4d r = rotationZ(0.7);
  Matrix4x4d m = r;
  // Writing elements 12 to 14 directly adds the translation without touching the rotation block,
  // so r can still serve as the reference below.
  m.m[12] = 1;
  m.m[13] = 2;
  m.m[14] = 3;
  const Matrix4x4d inv = m.affine_inverse();
  // The block is the transposed rotation ...
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      EXPECT_NEAR(inv.at(row, col), r.at(col, row), 1e-12);
  // ... and the translation is -t times it.
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(inv.m[12 + c], -(1 * inv.m[c] + 2 * inv.m[4 + c] + 3 * inv.m[8 + c]), 1e-12);
  // These must be exact, not just close: the affine inverse has to keep the fourth column at (0,
  // 0, 0, 1).
  EXPECT_EQ(inv.m[3], 0);
  EXPECT_EQ(inv.m[7], 0);
  EXPECT_EQ(inv.m[11], 0);
  EXPECT_EQ(inv.m[15], 1);
  expectNear(m * inv, Matrix4x4d::identity(), 1e-12);
  expectNear(inv, m.inverse(), 1e-12);
}

TEST(MatrixAffineInverse, OfSingularOrMirroringBlockIsNull) {
  Matrix4x4d flat = Matrix4x4d::scale(1, 1, 0);
  flat.m[12] = 5;
  EXPECT_EQ(flat.affine_inverse(), Matrix4x4d::null);
  // The determinant is -1, so the matrix could be inverted, yet affine_inverse() still returns
  // null. A null result therefore does not prove that the block is singular.
  const Matrix4x4d mirror = Matrix4x4d::scale(-1, 1, 1);
  EXPECT_EQ(mirror.affine_inverse(), Matrix4x4d::null);
}

TEST(MatrixConstants, NullAndEpsilon) {
  for (double v : Matrix4x4d::null.m)
    EXPECT_EQ(v, 0.0);
  for (float v : Matrix4x4f::null.m)
    EXPECT_EQ(v, 0.0f);
  for (double v : Matrix3x3d::null.s)
    EXPECT_EQ(v, 0.0);
  for (float v : Matrix3x3f::null.s)
    EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(Matrix4x4d::invert_epsilon, 1e-10);
  EXPECT_EQ(Matrix3x3d::invert_epsilon, 1e-10);
  // The float literal is needed, since 1e-10 rounded to float differs from the double 1e-10.
  EXPECT_EQ(Matrix3x3f::invert_epsilon, 1e-10f);
  EXPECT_EQ(Vector3d::baseZ, Vector3d(0, 0, 1));
  EXPECT_EQ(Vector2i::baseY, Vector2i(0, 1));
}
