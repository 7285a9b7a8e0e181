/*
 * Puts a reduced JPEG copy of a photo into a folder and deletes photo files that lie inside a
 * given folder. The copy is first written under a random temporary name, then linked to its final
 * name, so that name appears only with complete content. Failures are not thrown by the
 * file-system calls that take an error code: placing returns an empty name, and removing simply
 * stops.
 */
#include "engine/tracks/storage/TrackPhotoFiles.h"

#include "engine/image/ImageBuffer.h"
#include "engine/image/ImageCodec.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = boost::filesystem;

namespace {

bool sameBytes(const fs::path& a, const fs::path& b) {
  boost::system::error_code ec1, ec2;
  // Two missing files would both report the same error size, hence the checks of ec1 and ec2.
  // Equal sizes also matter below, where std::equal has no end for the second file.
  if (fs::file_size(a, ec1) != fs::file_size(b, ec2) || ec1 || ec2) return false;
  std::ifstream fa(a.string(), std::ios::binary), fb(b.string(), std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(fb));
}

// "name.jpg" -> "name-k.jpg" for k > 0.
std::string numberedName(const std::string& name, unsigned k) {
  if (k == 0) return name;
  return name.substr(0, name.size() - 4) + "-" + std::to_string(k) + ".jpg";
}

} // namespace

std::string trackPhotoFiles::placeReducedCopy(const fs::path& source, std::string name, const fs::path& folder) {
  std::unique_ptr<ImageBuffer> picture(ImageCodec::loadFromFile(source.string()));
  if (!picture) picture.reset(ImageCodec::loadFromFile(source.string(), ImageCodec::IMAGE_JPEG));
  if (!picture) return std::string();
  const double largest = std::max(picture->width(), picture->height());
  // Rounds up to whole halvings: a side three times LargestSide needs 1.58, so 2 steps and a
  // factor of 4. Smaller pictures get 0 steps and keep their size.
  const double steps = std::max(0.0, std::ceil(std::log(largest / LargestSide) / 0.6931471805599453));
  const unsigned factor = 1u << static_cast<unsigned>(std::min(steps, 16.0));
  picture->resample(picture->width() / factor, picture->height() / factor);

  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".jpg") != 0) name += ".jpg";
  boost::system::error_code ec;
  const fs::path temporary = folder / fs::unique_path(".import-%%%%-%%%%-%%%%.jpg", ec);
  if (ec || !ImageCodec::saveToFile(temporary.string(), picture.get())) {
    fs::remove(temporary, ec);
    return std::string();
  }
  // Another photo of the same name stays as it is: this one takes the
  // first free numbered name, unless it is that very copy again.
  std::string placed;
  for (unsigned k = 0; k < 10000 && placed.empty(); ++k) {
    const fs::path target = folder / numberedName(name, k);
    // Creating a link fails when the target exists, so no photo is overwritten. If a.jpg holds
    // another picture, this one becomes a-1.jpg, and importing it again finds the same bytes there
    // and returns that name.
    fs::create_hard_link(temporary, target, ec);
    if (!ec || sameBytes(temporary, target)) placed = target.filename().string();
  }
  fs::remove(temporary, ec);
  return placed;
}

void trackPhotoFiles::removeInside(const fs::path& file, const fs::path& folder) {
  boost::system::error_code ec;
  // Only the parent is resolved, so a symbolic link is itself removed, not its target. The
  // comparison below is purely textual and needs `folder` in canonical form already.
  const fs::path parent = fs::weakly_canonical(file.parent_path(), ec);
  if (ec || file.filename().empty() || file.filename() == "." || file.filename() == "..") return;
  const fs::path relative = parent.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == "..") return;
  fs::remove(parent / file.filename(), ec);
}
