/*
 * Writes each listed track as an XML element and rebuilds the shown tracks from such elements. The
 * track manager is looked up through the viewer on each call; without one, reset and save do
 * nothing. Loading first disables every listed track, so one the session does not mention ends up
 * hidden.
 */
#include "bridge/tracks/TrackSessionData.h"

#include "bridge/core/BridgeViewer.h"
#include "bridge/tracks/Track.h"
#include "bridge/tracks/TrackManager.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <vector>

namespace qmlbridge {

TrackSessionData::TrackSessionData(QObject* parent) : SessionData(QStringLiteral("tracks"), parent) {}

TrackManager* TrackSessionData::manager() const {
  auto* viewer = dynamic_cast<BridgeViewer*>(getViewer());
  return viewer ? viewer->trackManager() : nullptr;
}

void TrackSessionData::onReset() {
  TrackManager* tracks = manager();
  if (!tracks)
    return;
  // A fresh session shows no track; the tracks themselves stay stored.
  const std::vector<Track*> listed = tracks->tracksContainer();
  for (Track* track : listed)
    track->setEnabled(false);
}

void TrackSessionData::onLoad(QXmlStreamReader& reader) {
  TrackManager* tracks = manager();
  if (tracks) {
    const std::vector<Track*> listed = tracks->tracksContainer();
    for (Track* track : listed)
      track->setEnabled(false);
  }
  // Runs even without a manager, so that the reader still consumes the section and stops at its
  // end.
  while (reader.readNextStartElement()) {
    if (reader.name() != QLatin1String("track")) {
      reader.skipCurrentElement();
      continue;
    }
    // Attributes must be read before readElementText(), which moves the reader on to the end tag.
    // Anything but "true", even a missing attribute, means disabled.
    const bool enabled = reader.attributes().value(QStringLiteral("enabled")) == QLatin1String("true");
    const QString uuid = reader.attributes().value(QStringLiteral("uuid")).toString();
    const QString gpx = reader.readElementText(QXmlStreamReader::IncludeChildElements);
    if (!tracks)
      continue;
    // Without a uuid there is no identity to restore, so the GPX is imported. A null result skips
    // only this element.
    Track* track = uuid.isEmpty() ? tracks->importTrackFromGpxString(gpx) : tracks->restoreTrack(gpx, uuid);
    if (track)
      track->setEnabled(enabled);
  }
}

void TrackSessionData::onSave(QXmlStreamWriter& writer) {
  TrackManager* tracks = manager();
  if (!tracks)
    return;
  for (Track* track : tracks->tracksContainer()) {
    writer.writeStartElement(QStringLiteral("track"));
    writer.writeAttribute(QStringLiteral("enabled"), track->enabled() ? QStringLiteral("true") : QStringLiteral("false"));
    writer.writeAttribute(QStringLiteral("uuid"), tracks->trackUuid(track));
    // Escapes the markup, so the whole GPX document is stored as plain text inside the element.
    writer.writeCharacters(track->exportToGpx());
    writer.writeEndElement();
  }
}

} // namespace qmlbridge
