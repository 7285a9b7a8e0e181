// The font mapper: which file a family and a style map to.

#include "engine/foundation/util/FileScanner.h"
#include "engine/foundation/util/Log.h"
#include "engine/render/fonts/FreeTypeFontMapper.h"
#include "engine/render/fonts/tests/FontFixtures.h"
#include "tests/support/LogCapture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <stdexcept>

using namespace fonttest;

namespace {

// A mapper over one folder, scanned.
struct ScannedMapper {
  // Fill the folder before constructing this: files are picked up by the scan inside initialize,
  // which in turn needs the scanner and the folder path to be set first.
  explicit ScannedMapper(const FontFolder& folder) {
    mapper.setFileScanner(new BoostFileScanner, true);
    mapper.addFontFolder(folder.path());
    mapper.initialize();
  }
  FreeTypeFontMapper mapper;
};

// Keeps a FreeType library open for tests that call registerFontFile themselves. Declare it ahead
// of the mapper, so that reverse destruction order closes it last.
struct Library {
  Library() { FT_Init_FreeType(&handle); }
  ~Library() { FT_Done_FreeType(handle); }
  FT_Library handle = nullptr;
};

} // namespace

// The requested style combines 2 for italic and 4 for bold, while the reported bit names the slot
// of the file chosen. A request for 6 therefore comes back as 8 when a bold italic file exists, as
// 2 when italic and regular exist, and as 1 when there is only a regular file.
TEST(FontMapper, MapsEachStyleToTheFirstFileOfItsOrder) {
  FontFolder all, regularOnly, italicAndRegular;
  // Families are found by the name stored inside the font, not by the file name: Sans.ttf answers
  // to "Liberation Sans".
  const std::string regular = all.add(liberation("LiberationSans-Regular.ttf"), "Sans.ttf");
  const std::string italic = all.add(liberation("LiberationSans-Italic.ttf"), "SansI.ttf");
  const std::string bold = all.add(liberation("LiberationSans-Bold.ttf"), "SansB.ttf");
  const std::string boldItalic =
      all.add(liberation("LiberationSans-BoldItalic.ttf"), "SansBI.ttf");
  const std::string onlyRegular =
      regularOnly.add(liberation("LiberationMono-Regular.ttf"), "Mono.ttf");
  const std::string serif =
      italicAndRegular.add(liberation("LiberationSerif-Regular.ttf"), "Serif.ttf");
  const std::string serifItalic =
      italicAndRegular.add(liberation("LiberationSerif-Italic.ttf"), "SerifI.ttf");

  // The scans run here, after every folder has received its files.
  ScannedMapper a(all), b(regularOnly), c(italicAndRegular);
  struct Case {
    const FreeTypeFontMapper* mapper;
    const char* family;
    unsigned style;
    std::string path;
    unsigned bit;
  } cases[] = {
      {&a.mapper, "Liberation Sans", 0, regular, 1},
      {&a.mapper, "Liberation Sans", 1, regular, 1},
      {&a.mapper, "Liberation Sans", 2, italic, 2},
      {&a.mapper, "Liberation Sans", 4, bold, 4},
      {&a.mapper, "Liberation Sans", 6, boldItalic, 8},
      {&a.mapper, "liberation sans", 6, boldItalic, 8}, // case does not matter
      {&a.mapper, "LIBERATION SANS", 2, italic, 2},
      {&b.mapper, "Liberation Mono", 6, onlyRegular, 1}, // nothing better: the regular file
      {&b.mapper, "Liberation Mono", 4, onlyRegular, 1},
      {&b.mapper, "Liberation Mono", 2, onlyRegular, 1},
      {&c.mapper, "Liberation Serif", 4, serif, 1}, // bold of italic + regular: regular
      {&c.mapper, "Liberation Serif", 2, serifItalic, 2},
      {&c.mapper, "Liberation Serif", 6, serifItalic, 2},
      {&c.mapper, "Liberation Serif", 0, serif, 1},
  };
  for (const Case& k : cases) {
    // 99 is no slot bit, so a lookup that fails to write its result cannot pass the comparison by
    // accident or by a value left from the previous case.
    unsigned bit = 99;
    EXPECT_EQ(k.mapper->mapFont(k.family, k.style, &bit), k.path) << k.family << " " << k.style;
    EXPECT_EQ(bit, k.bit) << k.family << " " << k.style;
  }
}

// Fallback runs from bold or italic towards regular, not the other way: a family with only an
// italic file yields an empty path for styles 1 and 4, though the family itself is known.
TEST(FontMapper, UnknownFamiliesAndMissingStylesGiveNoFile) {
  FontFolder italicOnly;
  italicOnly.add(dejaVu("DejaVuSerif-Italic.ttf"), "SerifI.ttf");
  ScannedMapper m(italicOnly);
  unsigned bit = 99;
  EXPECT_EQ(m.mapper.mapFont("No Such Family", 1, &bit), "");
  // A failed lookup leaves the caller's variable as it was, so callers must test the path before
  // they use the bit.
  EXPECT_EQ(bit, 99u);
  EXPECT_EQ(m.mapper.mapFont("DejaVu Serif", 1, &bit), ""); // italic only, regular asked
  EXPECT_EQ(m.mapper.mapFont("DejaVu Serif", 4), "");
  EXPECT_EQ(m.mapper.mapFont("DejaVu Serif", 2), italicOnly.path() + "/SerifI.ttf");
  // The lookup ignores case, but the entry keeps the spelling stored in the font.
  EXPECT_EQ(m.mapper.getFontInfo("dejavu serif", false)->name, "DejaVu Serif");
}

// Copies of one font share family and style and so compete for the same slot. Only the file name
// can decide between them, here Foo.ttf with 7 characters against Foo-Regular.ttf with 15.
TEST(FontMapper, OfTwoFilesForOneSlotTheShorterNameWinsAndTiesKeepTheFirst) {
  FontFolder folder;
  const std::string plain = folder.add(dejaVu("DejaVuSans.ttf"), "Foo.ttf");
  folder.add(dejaVu("DejaVuSans.ttf"), "Foo-Regular.ttf");
  ScannedMapper m(folder);
  EXPECT_EQ(m.mapper.mapFont("DejaVu Sans", 1), plain);

  // Registration order decides between names of one length.
  Library library;
  // Both orders are tried, so that neither alphabetical preference nor "last one wins" could
  // satisfy both rounds.
  for (const bool abcFirst : {true, false}) {
    FreeTypeFontMapper mapper;
    const std::string abc = dejaVu("DejaVuSans.ttf");
    FontFolder tie;
    const std::string first = tie.add(abc, abcFirst ? "Abc.ttf" : "Xyz.ttf");
    const std::string second = tie.add(abc, abcFirst ? "Xyz.ttf" : "Abc.ttf");
    // Registering by hand fixes the order, which a folder scan would leave to the directory
    // listing. Both files lie in one folder, so their full paths are equally long too.
    ASSERT_TRUE(mapper.registerFontFile(first, library.handle));
    ASSERT_TRUE(mapper.registerFontFile(second, library.handle));
    EXPECT_EQ(mapper.mapFont("DejaVu Sans", 1), first);
    // A shorter name registered later still wins.
    const std::string shorter = tie.add(abc, "A.ttf");
    // A.ttf has 5 characters against 7 and displaces the file that already holds the slot.
    ASSERT_TRUE(mapper.registerFontFile(shorter, library.handle));
    EXPECT_EQ(mapper.mapFont("DejaVu Sans", 1), shorter);
  }
}

TEST(FontMapper, ScanningSkipsFilesThatAreNotFontsAndStartsAfreshEachTime) {
  FontFolder folder;
  folder.add(dejaVu("DejaVuSans.ttf"), "Sans.ttf");
  // The name matches the font patterns, so only the attempt to open the file can rule it out.
  const std::string bogus = folder.write("Broken.ttf", "this is not a font");
  folder.write("Notes.txt", "not matched by the patterns");
  folder.add(dejaVu("DejaVuSans-Bold.ttf"), "SANSB.TTF"); // patterns ignore case

  Library library;
  FreeTypeFontMapper mapper;
  EXPECT_FALSE(mapper.registerFontFile(bogus, library.handle));
  EXPECT_FALSE(mapper.registerFontFile(folder.path() + "/missing.ttf", library.handle));
  // Neither the unreadable nor the missing file may leave an empty family entry behind.
  EXPECT_TRUE(mapper.fontInfos().empty());

  mapper.setFileScanner(new BoostFileScanner, true);
  mapper.addFontFolder(folder.path());
  // The second round repeats the scan on the same mapper and must end with the same single entry,
  // flags and path.
  for (int round = 0; round < 2; ++round) {
    mapper.initialize();
    ASSERT_EQ(mapper.fontInfos().size(), 1u);
    EXPECT_EQ(mapper.fontInfos()[0].name, "DejaVu Sans");
    // The flags collect the slots that have a file: 1 from Sans.ttf and 4 from SANSB.TTF, 5
    // together. Broken.ttf adds nothing.
    EXPECT_EQ(mapper.fontInfos()[0].flags, 1u | 4u);
    EXPECT_EQ(mapper.mapFont("DejaVu Sans", 4), folder.path() + "/SANSB.TTF");
  }
}

TEST(FontMapper, LogsEachFolderAndEachFontFound) {
  FontFolder folder;
  const std::string path = folder.add(dejaVu("DejaVuSans.ttf"), "Sans.ttf");
  // The level is global to the process. exchange raises it to 50, the level shown in the expected
  // lines, and hands back the old value for restoring.
  const int saved = DEBUG_INFO_LEVEL.exchange(50);
  testsupport::LogCapture log;
  {
    // Constructing the mapper is enough to produce the messages, since its constructor runs the
    // scan.
    ScannedMapper m(folder);
  }
  // Restored ahead of the checks, so later tests do not inherit the raised level.
  DEBUG_INFO_LEVEL = saved;
  EXPECT_EQ(log.count("[i 50] Scanning folder " + folder.path() + " for fonts..."), 1u);
  EXPECT_EQ(log.count("[i 50] Found font " + path), 1u);
  EXPECT_EQ(log.count("[i 50] Loading font info: " + path + " family is: DejaVu Sans"), 1u);
}

TEST(FontMapper, WithoutAScannerInitialisingThrows) {
  FreeTypeFontMapper mapper;
  // A plain try block lets the message be compared as well as the type. FAIL returns from the
  // test, and an exception of another type passes through to googletest, which reports it.
  try {
    mapper.initialize();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No file scanner assigned! Font directories could not be scanned.");
  }
}

TEST(FontMapper, ArialAndHelveticaFindTheirMetricCompatibleStandIn) {
  FontFolder folder;
  const std::string sans = folder.add(liberation("LiberationSans-Regular.ttf"), "LS.ttf");
  const std::string sansBold = folder.add(liberation("LiberationSans-Bold.ttf"), "LSB.ttf");
  const std::string serif = folder.add(liberation("LiberationSerif-Regular.ttf"), "LSe.ttf");
  const std::string mono = folder.add(liberation("LiberationMono-Regular.ttf"), "LM.ttf");
  ScannedMapper m(folder);
  unsigned bit = 0;
  // The reported bit belongs to the substitute's file: style 0 finds the regular slot, 1, and
  // style 4 below finds the bold slot, 4.
  EXPECT_EQ(m.mapper.mapFont("Arial", 0, &bit), sans);
  EXPECT_EQ(bit, 1u);
  EXPECT_EQ(m.mapper.mapFont("helvetica", 4, &bit), sansBold);
  EXPECT_EQ(bit, 4u);
  EXPECT_EQ(m.mapper.mapFont("Times New Roman", 1), serif);
  EXPECT_EQ(m.mapper.mapFont("Courier New", 1), mono);
  EXPECT_EQ(m.mapper.mapFont("Arial Narrow", 1), ""); // not in the folder
  // Substitution happens in mapFont alone. A caller that needs the family entry gets null for
  // Arial even though a file was found for it.
  EXPECT_EQ(m.mapper.getFontInfo("Arial", false), nullptr); // no entry is made up
}

TEST(FontMapper, UpperCasingTouchesEveryByteThroughTheCLibrary) {
  EXPECT_EQ(toUpper("DejaVu sans-1"), "DEJAVU SANS-1");
  EXPECT_EQ(toUpper(""), "");
  // The hex escape stops at t, which is not a hex digit, so the input is the three bytes e9 74 e9
  // and only the middle one changes.
  EXPECT_EQ(toUpper("\xe9t\xe9"), "\xe9T\xe9"); // the "C" locale leaves Latin-1 letters
}
