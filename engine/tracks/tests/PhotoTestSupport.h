#pragma once
// Photos for track tests: small JPEGs made by the test.

#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace tracktest {

// A JPEG of the given size with a gradient, `shade` telling photos apart.
inline void writePhoto(const boost::filesystem::path& path, unsigned width, unsigned height, unsigned char shade = 0) {
  boost::filesystem::create_directories(path.parent_path());
  ImageBuffer image;
  image.init(width, height, STORAGE_I888);
  unsigned char* p = image.pixels();
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x, p += 3) {
      p[0] = static_cast<unsigned char>(x + shade);
      p[1] = static_cast<unsigned char>(y);
      p[2] = shade;
    }
  ASSERT_TRUE(ImageCodec::saveToFile(path.string(), &image, ImageCodec::IMAGE_JPEG));
}

} // namespace tracktest
