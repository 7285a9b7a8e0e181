#pragma once
// The heights under every texel of a texture being shaded, kept in a file
// beside the output rather than in memory: shading reads them back a band
// of rows at a time. The file is unlinked as soon as it is open, so nothing
// is left behind whatever ends the build.
//
// Bands of rows may be written and read from several threads at once.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace datasetbuilder {

class TexelHeights {
public:
  TexelHeights(unsigned columns, unsigned rows);
  ~TexelHeights();
  TexelHeights(const TexelHeights&) = delete;
  TexelHeights& operator=(const TexelHeights&) = delete;

  // Opens the scratch file beside `output` (a path without suffix),
  // making the output's folder when it is missing.
  bool open(const std::string& output, std::string& error);

  unsigned columns() const { return m_columns; }
  unsigned rows() const { return m_rows; }

  // Rows [first, first + values.size() / columns).
  bool writeRows(unsigned first, const std::vector<float>& values, std::string& error) const;
  bool readRows(unsigned first, unsigned count, std::vector<float>& values, std::string& error) const;

private:
  unsigned m_columns;
  unsigned m_rows;
  int m_fd = -1;
};

// Bands of `bandRows` rows over `rows` rows, run on every core; `work`
// gets the first row and the row count of a band and returns false with
// `error` set to stop the run. `done` is told after each band, from the
// band's thread. The first error wins.
bool forEachBand(unsigned rows, unsigned bandRows,
                 const std::function<bool(unsigned first, unsigned count, std::string& error)>& work,
                 const std::function<void(unsigned done, unsigned bands)>& done, std::string& error);

} // namespace datasetbuilder
