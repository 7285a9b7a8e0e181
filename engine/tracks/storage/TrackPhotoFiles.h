#pragma once
// The files of track photos in the track images folder: a reduced JPEG copy
// of a photo from elsewhere, placed under a free name, and the removal of a
// copy that never reaches outside the folder.
//
// Threads: no state and no lock; copies of different photos may be placed
// at once (each goes through a temporary file of its own).

#include <boost/filesystem/path.hpp>

#include <string>

namespace trackPhotoFiles {

// Its largest side at most this many pixels, halved as often as needed.
constexpr double LargestSide = 2560.0;

// Reads `source`, reduces it and places it in `folder` under `name` (with
// ".jpg" added when it has no such ending), or the first free "-k" numbered
// form of it unless that very copy is already there. The name placed,
// empty when the photo can't be read or saved.
std::string placeReducedCopy(const boost::filesystem::path& source, std::string name,
                             const boost::filesystem::path& folder);

// Removes `file` when it lies inside `folder` (the folders on its way
// resolved, not the file itself: a link in the folder goes, not what it
// points to).
void removeInside(const boost::filesystem::path& file, const boost::filesystem::path& folder);

} // namespace trackPhotoFiles
