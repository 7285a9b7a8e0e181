#pragma once
// Small pure pieces of the viewer's services to the interface: the camera
// position as clipboard text, which names may be looked up in the dataset's
// own folder, and the part of a screenshot rectangle that lies in the item.

#include <QRect>
#include <QString>

#include <string>

namespace viewertext {

// Three lines, each ended by a line feed:
//   "CAMERA_POS     = (lat, lon, height)"  15 significant digits
//   "CAMERA_HEADING = heading"             6 significant digits
//   "CAMERA_PITCH   = pitch"
// whatever the locale.
std::string positionClipboardText(double latitude, double longitude, float height, double heading, double pitch);

// A plain file name: not empty, no folder separator of any platform, not
// "." or "..", no drive letter and no NUL. Anything else would reach
// outside the folder it is looked up in.
bool isPlainFileName(const QString& name);

// The smallest integer rectangle holding (x, y, width, height), cut to the
// item's pixels from (0, 0) to its truncated size minus one. Empty when
// nothing of it lies inside, or when a value is not a finite number.
QRect screenshotRect(double x, double y, double width, double height, double itemWidth, double itemHeight);

// The user's pictures folder as xdg-user-dir PICTURES finds it: the
// XDG_PICTURES_DIR line of user-dirs.dirs in the configuration folder
// ($XDG_CONFIG_HOME, else ~/.config), "$HOME/" standing for the home folder;
// the home folder itself when the line is missing or names no folder there is.
QString picturesFolder(const QString& home, const QString& configHome);

} // namespace viewertext
