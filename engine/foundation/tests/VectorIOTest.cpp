/*
 * Pins down the text form of the vector types by streaming them out and parsing them back in.
 * Output has a fixed count of decimals for each element type, whatever precision the stream
 * carries. Input reports no parse failure through the stream state, so the tests judge bad text by
 * the components left behind.
 */
#include "engine/foundation/math/VectorIO.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

TEST(VectorIO, OutputForms) {
  std::ostringstream f;
  f << std::setprecision(3) << Vector3<float>(1, 2, 3);
  EXPECT_EQ(f.str(), "(1.0000000, 2.0000000, 3.0000000)");
  EXPECT_EQ(f.precision(), 3); // precision restored
  EXPECT_TRUE(f.flags() & std::ios::fixed); // fixed notation stays
  std::ostringstream d;
  d << Vector3<double>(0.5, -1, 1e6);
  EXPECT_EQ(d.str(), "(0.500000000000000, -1.000000000000000, 1000000.000000000000000)");
}

TEST(VectorIO, InputAcceptsAnySeparator) {
  struct Case { const char* text; Vector3<double> expected; };
  const Case cases[] = {
      {"(1.5, 2.5, 3.5)", {1.5, 2.5, 3.5}},
      {"[1;2;3]", {1, 2, 3}},
      {"  ( -1 ,  2e2 , 0 ) ", {-1, 200, 0}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    Vector3<double> v;
    in >> v;
    EXPECT_EQ(v, c.expected) << c.text;
    // good() also demands that eofbit is clear, not just that the numbers were parsed.
    EXPECT_TRUE(in.good()) << c.text;
  }
  std::istringstream two("(1.5, 2.5)");
  Vector2<double> v2;
  two >> v2;
  EXPECT_EQ(v2, Vector2<double>(1.5, 2.5));
  std::istringstream four("(0.1, 0.2, 0.3, 1)");
  Vector4<float> v4;
  four >> v4;
  // The comparison is against float literals, so 0.1 must parse to the same value as 0.1f.
  EXPECT_EQ(v4, Vector4<float>(0.1f, 0.2f, 0.3f, 1));
  std::istringstream three("(1, 2, 3)");
  Vector3<float> v3;
  three >> v3;
  EXPECT_EQ(v3, Vector3<float>(1, 2, 3));
}

TEST(VectorIO, BadInputKeepsStreamStateAsOnEntry) {
  std::istringstream in("(1.5, x)");
  // Nonzero start values tell a component overwritten with 0 from one left untouched.
  Vector3<double> v(7, 8, 9);
  const auto before = in.rdstate();
  in >> v;
  EXPECT_EQ(in.rdstate(), before);
  EXPECT_EQ(v.x, 1.5);
  EXPECT_EQ(v.y, 0); // failed extraction stores 0
  EXPECT_EQ(v.z, 9); // never attempted
  // The third number is missing here: extraction meets the bracket instead, yet the stream still
  // ends up good.
  std::istringstream shortText("(1, 2)");
  Vector3<double> s;
  shortText >> s;
  EXPECT_TRUE(shortText.good());
  EXPECT_EQ(s, Vector3<double>(1, 2, 0));
}
