// The photos of tracks: attaching and removing them, reconciling a track's
// list with the community server's, and their icons. The files are
// TrackPhotoFiles', the icons' table TrackPhotoIcons'.

#include "engine/tracks/TrackManagerAPI.h"
#include "engine/tracks/storage/TrackPhotoFiles.h"

#include "engine/foundation/config/ConfigurationAPI.h"
#include "engine/foundation/config/PathConfig.h"
#include "engine/foundation/util/Log.h"
#include "engine/interfaces/KorvaneRendererAPI.h"

#include <boost/filesystem/operations.hpp>

#include <set>
#include <stdexcept>
#include <tuple>

namespace fs = boost::filesystem;

namespace {

// The fid takes part, so two records of one file with different fids are different photos here.
// The removed flag doesn't, so a marked record still matches.
bool sameImage(const TrackImageFile& a, const TrackImageFile& b) {
  return a.fid == b.fid && a.basePath == b.basePath && a.relativePath == b.relativePath;
}

fs::path fullPath(const TrackImageFile& image) { return image.basePath / image.relativePath; }

// Orders records by file alone, unlike sameImage: setImages can so pair a held record whose fid is
// still 0 with the given one that has a fid. Of several records with one path, a set keeps the
// first.
struct ByFullPath {
  bool operator()(const TrackImageFile& a, const TrackImageFile& b) const {
    return fullPath(a) < fullPath(b);
  }
};

} // namespace

bool TrackManagerAPI::TrackImage::operator<(const TrackImage& o) const {
  return std::tie(trackId, image.fid, image.basePath, image.relativePath) <
         std::tie(o.trackId, o.image.fid, o.image.basePath, o.image.relativePath);
}

fs::path TrackManagerAPI::trackImagesFolder() const {
  if (!m_configuration) return fs::path();
  const fs::path folder = m_configuration->getPaths().getTrackImagesPath();
  boost::system::error_code ec;
  // canonical() needs an existing folder, so it is created first. The call to canonical()
  // overwrites ec, so only its own failure counts, and then the configured path is returned as it
  // is.
  fs::create_directories(folder, ec);
  const fs::path canonical = fs::canonical(folder, ec);
  return ec ? folder : canonical;
}

// The lock ends on return, so the list is read without it: hold mutex() while reading, or use
// getImageList.
const std::vector<TrackImageFile>& TrackManagerAPI::getImages(int trackId) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tracks.require(trackId)->getImages();
}

std::vector<TrackImageFile> TrackManagerAPI::getImageList(int trackId) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tracks.require(trackId)->getImages();
}

void TrackManagerAPI::replaceImageRecords(int trackId, const std::vector<TrackImageFile>& images) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_tracks.require(trackId)->setImages(images);
}

GeodCoordHT<float> TrackManagerAPI::extractExifCoordinates(const fs::path&) const {
  return GeodCoordHT<float>(91.0f, 181.0f, 0.0f);
}

bool TrackManagerAPI::addImage(int trackId, TrackImageFile image, const GeodCoordHT<float>&) {
  const fs::path folder = trackImagesFolder();
  if (folder.empty()) return false;
  // A comparison of path texts against the canonical folder. A photo already in the folder is
  // attached as it is; one from elsewhere is copied, and the record then names the copy.
  if (image.basePath.lexically_normal() != folder) {
    // Outside the lock: imports of different photos may run at once.
    const std::string placed = trackPhotoFiles::placeReducedCopy(
        fullPath(image), image.relativePath.filename().string(), folder);
    if (placed.empty()) return false;
    image.relativePath = placed;
  }
  // Both cases end with the same base path text, which sameImage and deleteImageFile rely on when
  // they compare records.
  image.basePath = folder;
  image.removed = false;

  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TrackLog& track = *m_tracks.require(trackId);
  std::vector<TrackImageFile> images = track.getImages();
  // A photo already attached counts as success and gets no second record or icon.
  for (const TrackImageFile& held : images)
    if (sameImage(held, image)) return true;
  images.push_back(image);
  track.setImages(images);
  addRenderableForTrackImage(trackId, image);
  return true;
}

void TrackManagerAPI::addRenderableForTrackImage(const int& trackId, const TrackImageFile& image) {
  const GeodCoordHT<float> position = extractExifCoordinates(fullPath(image));
  // The unknown position (91, 181) falls outside these ranges, so such a photo stays in the
  // track's list without an icon.
  if (position.lat < -90.0f || position.lat > 90.0f || position.lon < -180.0f || position.lon > 180.0f)
    return;
  if (!m_renderer || !m_configuration) return;
  const std::string icon =
      (m_configuration->getPaths().getPersistentDatasetPath() / "images" / "icon_photo.png").string();
  const unsigned long long id =
      m_renderer->createShapeIcon(position.lon, position.lat, icon, "", "", "", "", 50.0f, 10.0f,
                                  10.0f, 15000.0f, 50, Vector4<float>(1, 1, 1, 1), false, false);
  // Registered even when hidden below, so that removing the photo finds the icon.
  m_photoIcons.add(id, trackId, image);
  if (!TrackPhotoIcons::Shown || !isTrackRenderingEnabled(trackId)) m_renderer->disableShapeRenderable(id);
}

// Call with m_mutex held, as it walks the table. The owner's own records are skipped, so callers
// may call it before or after changing the owner's list. If tracks 7 and 9 show one file, removing
// it from 7 keeps the file; removing it from 9 afterwards lets it go.
void TrackManagerAPI::deleteImageFile(const TrackImageFile& image, int owner) const {
  const fs::path folder = trackImagesFolder();
  if (folder.empty()) return;
  // A copy that another track shows too stays for that track.
  for (const TrackLog* track : m_tracks) {
    if (trackIdFromUuid(track->getUuid()) == owner) continue;
    for (const TrackImageFile& other : track->getImages())
      if (!other.removed && fullPath(other) == fullPath(image)) return;
  }
  trackPhotoFiles::removeInside(fullPath(image), folder);
}

// With markOnly the record stays, flagged as removed, but icon and file are given up either way.
// `image` is still read after the track's list is replaced, so pass a copy, not an element of
// getImages().
void TrackManagerAPI::removeImage(int trackId, const TrackImageFile& image, bool markOnly) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (const auto icon = m_photoIcons.take(trackId, image)) {
    if (m_renderer) m_renderer->deleteShapeRenderable(*icon);
  }
  TrackLog& track = *m_tracks.require(trackId);
  std::vector<TrackImageFile> images = track.getImages();
  if (markOnly) {
    for (TrackImageFile& held : images)
      if (sameImage(held, image)) {
        held.removed = true;
        break;
      }
  } else {
    images.erase(std::remove_if(images.begin(), images.end(),
                                [&](const TrackImageFile& held) { return sameImage(held, image); }),
                 images.end());
  }
  track.setImages(images);
  deleteImageFile(image, trackId);
  store(trackId);
}

void TrackManagerAPI::deletePhotoIcons(int trackId) {
  for (unsigned long long icon : m_photoIcons.takeTrack(trackId))
    if (m_renderer) m_renderer->deleteShapeRenderable(icon);
}

// Does in one pass what removeImage does per photo, storing at most once; with noStore the caller
// has to store.
void TrackManagerAPI::removeImages(int trackId, bool markOnly, bool noStore) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TrackLog& track = *m_tracks.require(trackId);
  deletePhotoIcons(trackId);
  std::vector<TrackImageFile> images = track.getImages();
  for (TrackImageFile& held : images) {
    if (markOnly) held.removed = true;
    deleteImageFile(held, trackId);
  }
  if (!markOnly) images.clear();
  track.setImages(images);
  if (!noStore) store(trackId);
}

// Reconciles by path. Held a (fid 0) and b (fid 3), given a (fid 12) and c: a takes fid 12, b is
// removed and c added. The nested calls lock m_mutex again, which needs it to be recursive.
void TrackManagerAPI::setImages(int trackId, const std::vector<TrackImageFile>& given, bool markOnly) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  TrackLog& track = *m_tracks.require(trackId);
  const std::set<TrackImageFile, ByFullPath> wanted(given.begin(), given.end());
  const std::set<TrackImageFile, ByFullPath> held(track.getImages().begin(), track.getImages().end());
  std::vector<TrackImageFile> toAdd, toRemove;
  for (const TrackImageFile& image : wanted)
    if (!held.count(image)) toAdd.push_back(image);
  for (const TrackImageFile& image : held)
    if (!wanted.count(image)) toRemove.push_back(image);

  std::vector<TrackImageFile> images = track.getImages();
  // Only records with a wanted match change, so those in toRemove keep their fid and removeImage
  // still finds them through sameImage.
  for (TrackImageFile& image : images) {
    auto match = wanted.find(image);
    if (match == wanted.end()) continue;
    // Only a fid of 0 is filled in, and the removed flag is only ever switched on here, not off.
    if (image.fid == 0 && match->fid != 0) image.fid = match->fid;
    if (!image.removed && match->removed) image.removed = true;
  }
  track.setImages(images);
  for (const TrackImageFile& image : toRemove) removeImage(trackId, image, markOnly);
  for (const TrackImageFile& image : toAdd) addImage(trackId, image, GeodCoordHT<float>());
}
