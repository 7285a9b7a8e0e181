#pragma once
// The part "tracks" of a session: the tracks the session shows, each stored
// as an element "track" with its enabled flag, its identity and its whole
// GPX document. Resetting or loading changes only what is shown: stored
// tracks are never deleted, and a reloaded track is the same track (same
// identity, same community node id) as long as the service still holds it.
//
// Threads: the GUI thread only.

#include "bridge/core/Session.h"

namespace qmlbridge {

class TrackManager;

class TrackSessionData : public SessionData {
  Q_OBJECT
public:
  explicit TrackSessionData(QObject* parent = nullptr);

protected slots:
  void onReset() override;
  void onLoad(QXmlStreamReader& reader) override;
  void onSave(QXmlStreamWriter& writer) override;

private:
  TrackManager* manager() const;
};

} // namespace qmlbridge
