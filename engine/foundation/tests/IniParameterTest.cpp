/*
 * Checks how text from an INI store becomes a typed value, and which error comes out when it
 * can't. The first cases call getValue on a parameter directly: the text is converted, then the
 * validator, if there is one, adjusts or refuses the result. Later cases go through an INIFile,
 * where key lookup, references, defaults and numbered groups join in. Many failures are compared
 * by their full message, so the wording of these exceptions is part of the tested behaviour.
 */
#include "engine/foundation/ini/IniParameter.h"

#include <gtest/gtest.h>

#include <cmath>

using ini_parameters::IniParameter;
using ini_parameters::MinMaxValidator;

namespace {

const std::string kCastMessage = "bad lexical cast: source type value could not be interpreted as target";

// Turns the exception into its message, so that callers can compare the whole text. A conversion
// that succeeds gives "no error", which matches none of the expected messages; an exception of
// another type escapes and fails the test.
template <typename T> std::string conversionError(const IniParameter<T>& p, const std::string& text) {
  try {
    p.getValue(text);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

// The message names the key but not the offending text, so one expected string serves for every
// bad input of a parameter.
template <typename T> std::string expectedError(const IniParameter<T>& p) {
  return "value of '" + p.getKey() + "' could not be converted to the correct type (" + kCastMessage + ")";
}

// Loads through loadINI instead of setting keys one by one, so the parsing of lines is covered as
// well.
INIFile storeWith(const std::string& text) {
  INIFile store;
  std::istringstream in(text);
  store.loadINI(in);
  return store;
}

} // namespace

TEST(IniParameter, BoolAcceptsOnlyDigitForms) {
  const IniParameter<bool> p("STEREO_RENDERING", false);
  struct Case { const char* text; bool value; };
  // Signs and leading zeros are fine as long as the number is 0 or 1: "-0" is zero and so false,
  // while "-1" is refused below.
  for (const Case& c : {Case{"1", true}, Case{"01", true}, Case{"+1", true}, Case{"-0", false}, Case{"0", false},
                        Case{"0001", true}})
    EXPECT_EQ(p.getValue(c.text), c.value) << c.text;
  // Blanks are not trimmed before the conversion, and words are not understood as truth values.
  for (const char* bad : {"true", "false", "2", "-1", "", " 1", "1 ", "10"})
    EXPECT_EQ(conversionError(p, bad), expectedError(p)) << bad;
  // Spelled out in full once, because the other checks build their expectation from expectedError
  // and would not notice a mistake in that helper.
  EXPECT_EQ(conversionError(p, "true"),
            "value of 'STEREO_RENDERING' could not be converted to the correct type (bad lexical cast: source type "
            "value could not be interpreted as target)");
}

TEST(IniParameter, IntegerForms) {
  const IniParameter<unsigned int> u("U");
  // A minus sign is accepted for unsigned types and the value wraps around: -1 becomes 4294967296
  // - 1.
  EXPECT_EQ(u.getValue("-1"), 4294967295u);
  EXPECT_EQ(u.getValue("+7"), 7u);
  EXPECT_EQ(u.getValue("4294967295"), 4294967295u);
  // The first entry is one above the largest 32-bit value and must fail instead of wrapping to 0.
  for (const char* bad : {"4294967296", "1.0", "", " 1", "0x10"})
    EXPECT_EQ(conversionError(u, bad), expectedError(u)) << bad;
  const IniParameter<int> i("I");
  // Written as a subtraction because 2147483648 does not fit an int, so the plain literal with a
  // minus in front would have a wider type.
  EXPECT_EQ(i.getValue("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(i.getValue("007"), 7);
  // The first two entries lie one step outside the int range on either side.
  for (const char* bad : {"2147483648", "-2147483649", "12a", "", "1 "})
    EXPECT_EQ(conversionError(i, bad), expectedError(i)) << bad;
}

TEST(IniParameter, FloatingForms) {
  const IniParameter<float> f("F");
  EXPECT_EQ(f.getValue("1e5"), 1e5f);
  EXPECT_EQ(f.getValue("-2.5"), -2.5f);
  EXPECT_EQ(f.getValue(".5"), 0.5f);
  // NaN is unequal even to itself, so it can't be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(f.getValue("nan")));
  EXPECT_TRUE(std::isinf(f.getValue("-INF")));
  EXPECT_TRUE(std::isinf(f.getValue("Infinity")));
  // An exponent mark needs digits after it, a sign may not trail the number, and a comma is not a
  // decimal point.
  for (const char* bad : {"1e", "1E", "1e+", "1+", "1-", "", " 1", "1 ", "1,5", "abc"})
    EXPECT_EQ(conversionError(f, bad), expectedError(f)) << bad;
  const IniParameter<double> d("D");
  EXPECT_EQ(d.getValue("1.25e-3"), 1.25e-3);
  EXPECT_EQ(conversionError(d, "1e"), expectedError(d));
}

TEST(IniParameter, VectorForms) {
  const IniParameter<Vector3<double>> v("V");
  EXPECT_EQ(v.getValue("(1, 2, 3)"), Vector3<double>(1, 2, 3));
  // Components that are not given become zero.
  EXPECT_EQ(v.getValue("(1, 2)"), Vector3<double>(1, 2, 0));
  // Empty text is a valid zero vector, although the number types refuse it.
  EXPECT_EQ(v.getValue(""), Vector3<double>(0, 0, 0));
  EXPECT_EQ(v.getValue("[1;2;3]"), Vector3<double>(1, 2, 3));
  // Anything left over after the closing bracket makes the whole text invalid.
  EXPECT_EQ(conversionError(v, "(1, 2, 3)x"), expectedError(v));
  const IniParameter<Vector4<float>> colour("C");
  EXPECT_EQ(colour.getValue("(0.5, 0.25, 1, 1)"), Vector4<float>(0.5f, 0.25f, 1, 1));
  const IniParameter<Vector2<double>> v2("V2");
  EXPECT_EQ(v2.getValue("(3, 4)"), Vector2<double>(3, 4));
  const IniParameter<Vector3<float>> v3("V3");
  EXPECT_EQ(v3.getValue("(3, 4, 5)"), Vector3<float>(3, 4, 5));
}

TEST(IniParameter, StringsAreUnchanged) {
  const IniParameter<std::string> s("S");
  EXPECT_EQ(s.getValue(""), "");
  // Outer blanks survive, unlike for numbers, where they are an error.
  EXPECT_EQ(s.getValue(" a b "), " a b ");
}

TEST(IniParameter, ClampingValidator) {
  const IniParameter<int> p("TMAP_BLEND_VALUE", 50, MinMaxValidator(0, 100));
  EXPECT_EQ(p.getValue("150"), 100);
  EXPECT_EQ(p.getValue("-5"), 0);
  EXPECT_EQ(p.getValue("42"), 42);
  // With the bounds swapped, 7 is both below the minimum 10 and above the maximum 5; the minimum
  // wins.
  const IniParameter<int> inverted("X", 0, MinMaxValidator(10, 5));
  EXPECT_EQ(inverted.getValue("7"), 10);
  // A validator gets the value by reference and may change it, or return false to refuse it. Here
  // 9 is not below 3, so getValue throws, with a message different from that of a failed
  // conversion.
  const IniParameter<int> rejecting("R", 0, [](int& v) { return v < 3; });
  EXPECT_EQ(conversionError(rejecting, "9"), "value of 'R' out of valid range");
}

TEST(IniParameter, DefaultsAndDerivation) {
  const IniParameter<std::string> icon("APPLICATION_ICON");
  EXPECT_FALSE(icon.hasDefault());
  try {
    icon.getDefault();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no default value available for INI parameter 'APPLICATION_ICON'");
  }
  const IniParameter<int> clamped("L", 5, MinMaxValidator(0, 10));
  // Deriving appends "_2" to the key and keeps the default and the validator.
  const auto item = clamped.deriveArrayIndex(2);
  EXPECT_EQ(item.getKey(), "L_2");
  EXPECT_EQ(item.getDefault(), 5);
  EXPECT_EQ(item.getValue("99"), 10); // the validator comes along
  // The suffix is appended as it stands, so the caller supplies the underscore.
  EXPECT_EQ(clamped.deriveSuffix("_de").getKey(), "L_de");
  EXPECT_EQ(clamped.clone().getKey(), "L");
}

TEST(IniParameter, StoreReads) {
  INIFile store = storeWith("SPLASHSCREEN/LOADSCREEN=plain\nSPLASHSCREEN/LOADSCREEN_0=zero\nBASE=7\nN=${BASE}\n"
                            "E=\nSTEREO_RENDERING=true\n");
  const IniParameter<std::string> loadscreen("SPLASHSCREEN/LOADSCREEN", "fallback");
  EXPECT_EQ(store.get(loadscreen), "plain");
  EXPECT_EQ(store.get(loadscreen.deriveArrayIndex(2)), "fallback"); // the plain key's default, not its value
  EXPECT_EQ(store.get(loadscreen.deriveArrayIndex(0)), "zero");
  EXPECT_EQ(store.get(IniParameter<int>("N")), 7); // references resolved
  EXPECT_EQ(store.get(IniParameter<std::string>("E", "d")), ""); // empty is a value
  EXPECT_EQ(store.get(IniParameter<Vector3<double>>("E")), Vector3<double>(0, 0, 0));
  // The key exists, so the default 3 does not step in: the empty text is converted, and that fails
  // for an int.
  EXPECT_THROW(store.get(IniParameter<int>("E", 3)), std::runtime_error);
  // A stored value that can't be read throws too; the default covers missing keys, not bad ones.
  EXPECT_THROW(store.get(IniParameter<bool>("STEREO_RENDERING", false)), std::runtime_error);
  // The default given in the call wins over the one declared with the parameter.
  EXPECT_EQ(store.getWithDefault(IniParameter<std::string>("MISSING", "own"), std::string("given")), "given");
  try {
    store.get(IniParameter<std::string>("APPLICATION_ICON"));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no default value available for INI parameter 'APPLICATION_ICON'");
  }
  // The default is returned as declared, not validated.
  EXPECT_EQ(store.get(IniParameter<int>("MISSING", 500, MinMaxValidator(0, 100))), 500);
}

TEST(IniParameter, GroupReads) {
  INIFile store = storeWith("L_0=1.5\nL_1=2.5\nG_0=1\nG_2=3\nC_0=(1, 0, 0, 1)\nB_0=1\nV_0=${L_0}\n");
  const IniParameter<float> list("L", 9.0f);
  // L_0 and L_1 are read; L_2 is missing, so the default pads the list up to the requested three.
  EXPECT_EQ(store.getGroup(list, 3), (std::vector<float>{1.5f, 2.5f, 9.0f}));
  // With a size of 0 there is no padding, and the length comes from the entries found.
  EXPECT_EQ(store.getGroup(list, 0).size(), 2u);
  // Reading stops at the first gap: G_1 is missing, so G_2 is not reached although it exists.
  EXPECT_EQ(store.getGroup(IniParameter<float>("G", 0.0f), 0), (std::vector<float>{1.0f}));
  EXPECT_THROW(store.getGroup(IniParameter<float>("L"), 3), std::runtime_error); // no default to pad with
  EXPECT_EQ(store.getGroupWithDefault(IniParameter<bool>("B"), true, 3), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(store.hasGroup(IniParameter<Vector4<float>>("C")));
  // The group name gets an index of its own, so this would need a key such as L_0_0; the entry L_0
  // itself does not count.
  EXPECT_FALSE(store.hasGroup(IniParameter<Vector4<float>>("L_0")));
  EXPECT_EQ(store.getGroup(IniParameter<Vector4<float>>("C"), 0)[0], Vector4<float>(1, 0, 0, 1));
  // Items read one at a time go through the store's own read: no validator.
  const IniParameter<double> item("V", 0.0);
  // V_0 holds a reference to L_0, which is resolved before the conversion to 1.5.
  EXPECT_EQ(store.getGroupItem(item, 0), 1.5);
  EXPECT_EQ(store.getGroupItem(item, 1), 0.0);
  const IniParameter<std::string> strings("G", "none");
  // A single item is found by its index even behind a gap, where getGroup would have stopped.
  EXPECT_EQ(store.getGroupItem(strings, 2), "3");
  EXPECT_EQ(store.getGroupItem(strings, 1), "none");
  INIFile clamp = storeWith("K_0=500\n");
  const IniParameter<std::string> asText("K");
  EXPECT_EQ(clamp.getGroupItem(asText, 0), "500");
}

TEST(IniParameter, StoreWrites) {
  INIFile store;
  const IniParameter<int> number("NET/PORT", 0, MinMaxValidator(0, 10));
  EXPECT_TRUE(store.set(number, 500)); // no validator on writes
  // getString returns the stored text without using the parameter, so 500 shows that the limit of
  // 10 played no part in the write.
  EXPECT_EQ(store.getString("NET/PORT"), "500");
  EXPECT_TRUE(store.set(IniParameter<std::string>("NAME"), std::string("x y")));
  EXPECT_EQ(store.getString("NAME"), "x y");
  store.set(IniParameter<int>("NEG"), -1);
  EXPECT_EQ(store.getString("NEG"), "-1");
}
