// The shell's readers of outside bytes: the update status document, written
// with Qt's DOM writer as the update server would publish it, and the
// instance guard's lines, written by the guard's own line writer.

#include "Seeds.h"

#include "LineDevice.h"
#include "app/SessionNegotiator.h"
#include "app/common/StartPositionFile.h"

#include <QDomDocument>

#include <utility>
#include <vector>

namespace seeds {

namespace {

// Makes the inputs of four targets: update_status, manual_update, session_lines and
// start_position. statusDocument and manualDocument build a DOM tree and return it as text, and
// lines collects what a SessionNegotiator writes. shellSeeds calls these with different arguments
// and, for the deep seeds, then puts a long nest of elements inside the finished text. In
// statusDocument an empty string argument leaves its element out altogether.
std::string statusDocument(const QString& current, const QString& platformVersion, const QString& redirect, bool urls) {
  QDomDocument document;
  document.appendChild(document.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
  QDomElement root = document.createElement("updateStatus");
  document.appendChild(root);
  // A QDomElement is a handle to a shared node, so the parent passed by value is still the one in
  // the tree, and callers can set attributes on the returned element after it was appended.
  auto text = [&document](QDomElement parent, const QString& name, const QString& value) {
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(value));
    parent.appendChild(element);
    return element;
  };
  if (!redirect.isEmpty())
    text(root, "redirect", redirect);
  if (!current.isEmpty())
    text(root, "currentVersion", current);
  // The macos entry is a fixed 9.9, so a reader that takes the wrong platform's entry gets a
  // version other than the one passed in.
  if (!platformVersion.isEmpty()) {
    QDomElement required = document.createElement("requiredVersion");
    root.appendChild(required);
    text(required, "linux", platformVersion);
    text(required, "macos", "9.9");
  }
  if (urls) {
    text(root, "updateUrl", "https://update.korvane.example/korvane-2.6.tar.gz").setAttribute("force", "TRUE");
    text(root, "updateUrl", "https://update.korvane.example/korvane-2.5.1.tar.gz").setAttribute("minVersion", "2.4.1");
  }
  return document.toString(2).toStdString();
}

// One <update> per (config, download) pair, as the update server lists them.
std::string manualDocument(const std::vector<std::pair<QString, QString>>& updates) {
  QDomDocument document;
  document.appendChild(document.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
  QDomElement root = document.createElement("updates");
  document.appendChild(root);
  for (const auto& [config, download] : updates) {
    QDomElement update = document.createElement("update");
    root.appendChild(update);
    for (const auto& [name, value] : {std::make_pair(QStringLiteral("config"), config),
                                      std::make_pair(QStringLiteral("download"), download)}) {
      QDomElement element = document.createElement(name);
      element.appendChild(document.createTextNode(value));
      update.appendChild(element);
    }
  }
  return document.toString(2).toStdString();
}

std::string lines(const QStringList& texts) {
  // Declared before the writer, which is given its address, so that the device outlives it.
  fuzzsupport::LineDevice device;
  SessionNegotiator writer(&device, SessionNegotiator::Petitioner);
  for (const QString& text : texts)
    writer.writeLine(text);
  return device.written().toStdString();
}

} // namespace

void shellSeeds(SeedSet& seeds) {
  seeds.add("update_status", "fine", statusDocument("2.6", "2.5.0.2", "", true));
  seeds.add("update_status", "required", statusDocument("3.0.1", "2.6", "", false));
  seeds.add("update_status", "current_only", statusDocument("2.5.1", "", "", false));
  seeds.add("update_status", "redirect",
            statusDocument("9", "", "https://update.korvane.example/update_2.0/public/status2.xml", false));
  std::string deep = statusDocument("2.6", "2.5.0.2", "", false);
  // rfind gives the root's end tag, so the nest becomes the last child of the root. Its 35,000
  // levels at seven bytes are 245,000 bytes, which leaves about 17,000 of the 262,144 for the
  // rest.
  deep.insert(deep.rfind("</updateStatus>"), nestedElements(kDeepNestingIn256KiB));
  seeds.add("update_status", "deep", deep);
  seeds.add("update_status", "deep-utf7",
            utf7NestedElements(statusDocument("2.6", "2.5.0.2", "", false), kUtf7DeepNesting));

  // The second pair has spaces around both values, unlike the first.
  seeds.add("manual_update", "two", manualDocument({{"beta", "https://u.korvane.example/beta.tar.gz"},
                                                     {" alps ", " https://u.korvane.example/alps.tar.gz "}}));
  seeds.add("manual_update", "none", manualDocument({}));
  std::string deepManual = manualDocument({{"alps", "https://u.korvane.example/alps.tar.gz"}});
  // manualDocument must be given at least one update here: an empty root is written as a
  // self-closing tag, so rfind would return npos and insert would throw out_of_range.
  deepManual.insert(deepManual.rfind("</updates>"), nestedElements(kDeepNestingIn256KiB));
  seeds.add("manual_update", "deep", deepManual);
  seeds.add("manual_update", "deep-utf7",
            utf7NestedElements(manualDocument({{"alps", "https://u.korvane.example/alps.tar.gz"}}), kUtf7DeepNesting));

  seeds.add("session_lines", "open_same", lines({"open ax3d://alps?region-index=1"}));
  seeds.add("session_lines", "open_other", lines({"open ax3d:///demo/dolomites"}));
  seeds.add("session_lines", "activate", lines({"activate"}));
  seeds.add("session_lines", "terminate", lines({"terminate"}));
  seeds.add("session_lines", "garbage_first", lines({"garbage", "open ax3d://alps"}));

  seeds.add("start_position", "alps", startposition::format({47.5, 11.25, 2000, 180, -30}));
  // Values just below 0, 180 and 360 among others. The -1e-7 needs seven decimals or an exponent
  // to survive as text.
  seeds.add("start_position", "small", startposition::format({-1e-7, 179.999999, 0.5, 359.9, 0}));
}

} // namespace seeds
