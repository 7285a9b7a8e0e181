#pragma once
// A screenshot decoded again with TurboJPEG rather than our own decoder.

#include <turbojpeg.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace renderertest {

struct Decoded {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb; // rows top to bottom
};

// Empty (0 x 0) when the file is missing or not a JPEG.
inline Decoded decode(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Decoded out;
  tjhandle handle = tjInitDecompress();
  int subsamp = 0, colorspace = 0;
  if (!jpeg.empty() &&
      tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &out.width, &out.height, &subsamp, &colorspace) == 0) {
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    if (tjDecompress2(handle, jpeg.data(), jpeg.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0) != 0)
      out = Decoded();
  } else {
    out = Decoded();
  }
  tjDestroy(handle);
  return out;
}

} // namespace renderertest
