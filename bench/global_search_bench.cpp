// The global search on a keystroke: 50,000 places across every region, the
// user typing a name letter by letter. Each iteration is one keystroke
// through GlobalSearch (contains, case ignored; prefix matches first; cut
// to 50 rows; the model reset and insert). Anchor: a plain case-ignoring
// prefix scan of the same names for the same keystroke, the least any
// search that filters as the user types has to do.
#include "bridge/regions/GlobalSearch.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kPlaces = 50000;

// Place names built from alpine name parts, some with umlauts, in a fixed
// pseudo-random mix so every run sees the same list.
std::vector<std::string> placeNames() {
  const char* const first[] = {"Schwarz", "Weiß",  "Hoch",  "Grün",  "Roth",   "Kalt",   "Sonn", "Wild",
                               "Stein",   "Eis",   "Berg",  "Tal",   "Mitter", "Ober",   "Unter", "Alt",
                               "Neu",     "Klein", "Groß",  "Lang",  "Breit",  "Fels",   "Moos", "Lärch"};
  const char* const second[] = {"horn",  "kogel", "spitze", "alm",   "see",   "bach",  "joch",  "kar",
                                "wand",  "eck",   "kopf",   "hütte", "stein", "grat",  "scharte", "boden"};
  const char* const third[] = {"", " Nord", " Süd", " Ost", " West", " Hütte", " Lift", " Abfahrt"};
  std::vector<std::string> names;
  names.reserve(kPlaces);
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  for (int i = 0; i < kPlaces; ++i)
    names.push_back(std::string(first[next(24)]) + second[next(16)] + third[next(8)] + " " + std::to_string(i % 97));
  return names;
}

QByteArray searchList(const std::vector<std::string>& names) {
  std::string xml = "<globalsearch>";
  int id = 0;
  for (const std::string& name : names)
    xml += "<entry><id>" + std::to_string(++id) + "</id><searchstring>" + name +
           "</searchstring><normal>sec-a</normal><mtb></mtb><ski>sec-b</ski></entry>";
  xml += "</globalsearch>";
  return QByteArray::fromStdString(xml);
}

// A user typing two names and clearing the field in between: every
// keystroke differs from the one before, as the search only recomputes on
// a change.
QStringList keystrokes() {
  QStringList strokes;
  for (const QString& word : {QStringLiteral("schwarzhorn"), QStringLiteral("alm")})
    for (int n = 1; n <= word.size(); ++n)
      strokes << word.left(n);
  strokes << QString();
  return strokes;
}

void BM_PrefixScanAnchor(benchmark::State& state) {
  std::vector<qmlbridge::GlobalSearch::Entry> entries;
  qmlbridge::GlobalSearch::parseSearchList(searchList(placeNames()), entries);
  const QStringList strokes = keystrokes();
  int stroke = 0;
  std::vector<const qmlbridge::GlobalSearch::Entry*> matches;
  for (auto _ : state) {
    const QString& text = strokes[stroke];
    stroke = (stroke + 1) % strokes.size();
    matches.clear();
    for (const auto& entry : entries)
      if (entry.searchString.startsWith(text, Qt::CaseInsensitive))
        matches.push_back(&entry);
    benchmark::DoNotOptimize(matches.data());
  }
}

void BM_GlobalSearchKeystroke(benchmark::State& state) {
  qmlbridge::GlobalSearch search;
  std::vector<qmlbridge::GlobalSearch::Entry> parsed;
  // Loaded as the viewer loads it, through a file.
  const QString file = QString::fromStdString(std::string(P_tmpdir) + "/korvane_global_search_bench.xml");
  {
    FILE* out = std::fopen(file.toLocal8Bit().constData(), "wb");
    const QByteArray bytes = searchList(placeNames());
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out);
    std::fclose(out);
  }
  search.loadFile(file);
  std::remove(file.toLocal8Bit().constData());
  if (search.entries().size() != std::size_t(kPlaces)) {
    state.SkipWithError("the search list did not load");
    return;
  }
  const QStringList strokes = keystrokes();
  int stroke = 0;
  for (auto _ : state) {
    search.setSearchString(strokes[stroke]);
    stroke = (stroke + 1) % strokes.size();
    benchmark::DoNotOptimize(search.rowCount());
  }
}

} // namespace

BENCHMARK(BM_PrefixScanAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobalSearchKeystroke)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
