#pragma once
// Rasters kept in a file beside the output rather than in memory: the
// heights of the grid, the heights under every texel of a texture being
// shaded, the texture itself. They are written and read back a band of
// rows at a time. The file is unlinked as soon as it is open, so nothing
// is left behind whatever ends the build.
//
// Bands of rows may be written and read from several threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace datasetbuilder {

class ScratchRaster {
public:
  // `what` names the raster in errors; `texelBytes` is the size of one texel.
  ScratchRaster(unsigned columns, unsigned rows, unsigned texelBytes, std::string what);
  ~ScratchRaster();
  ScratchRaster(const ScratchRaster&) = delete;
  ScratchRaster& operator=(const ScratchRaster&) = delete;

  // Opens the scratch file beside `output` (a path without suffix),
  // making the output's folder when it is missing.
  bool open(const std::string& output, std::string& error);
  // Takes over a file of exactly these rows that another writer made, and
  // unlinks it.
  bool adopt(const std::string& path, std::string& error);
  bool isOpen() const { return m_fd >= 0; }

  unsigned columns() const { return m_columns; }
  unsigned rows() const { return m_rows; }

  // Rows [first, first + values.size() / columns) of texels of type T.
  template <class T>
  bool writeRows(unsigned first, const std::vector<T>& values, std::string& error) const {
    return writeBytes(first, values.data(), values.size() * sizeof(T), error);
  }
  template <class T>
  bool readRows(unsigned first, unsigned count, std::vector<T>& values, std::string& error) const {
    values.resize(std::size_t(count) * m_columns * m_texelBytes / sizeof(T));
    return readBytes(first, values.data(), values.size() * sizeof(T), error);
  }

private:
  bool writeBytes(unsigned first, const void* data, std::size_t bytes, std::string& error) const;
  bool readBytes(unsigned first, void* data, std::size_t bytes, std::string& error) const;

  unsigned m_columns;
  unsigned m_rows;
  unsigned m_texelBytes;
  std::string m_what;
  int m_fd = -1;
};

// A height in metres (float) a texel.
class TexelHeights : public ScratchRaster {
public:
  TexelHeights(unsigned columns, unsigned rows) : ScratchRaster(columns, rows, sizeof(float), "texel heights") {}
};

// Bands of `bandRows` rows over `rows` rows, run on every core; `work`
// gets the first row and the row count of a band and returns false with
// `error` set to stop the run. `done` is told after each band, from the
// band's thread. The first error wins.
bool forEachBand(unsigned rows, unsigned bandRows,
                 const std::function<bool(unsigned first, unsigned count, std::string& error)>& work,
                 const std::function<void(unsigned done, unsigned bands)>& done, std::string& error);

} // namespace datasetbuilder
