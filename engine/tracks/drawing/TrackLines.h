#pragma once
// The drawn lines of the track manager's tracks: per track a list of line
// renderables (the first segment's, then one per later segment of two
// samples or more, each a child of the first; then the inactive gap lines,
// one per run of gaps that meet at one-point segments; temporary tracks
// have no gaps), the list of tracks whose samples changed, and the line thread
// ("track-lines") that makes their lines and hands them to the frame's
// queue. Recording updates a list in place; anything else builds it anew.
//
// Locks, always in this order:
// - the tracks' lock (the manager's recursive mutex, given at construction)
//   guards the piece lists, which follow the track table index by index,
//   and every read of a track. Every method below that is not marked
//   otherwise takes it itself; a caller may hold it already.
// - m_mutex, a leaf, guards the queue's bookkeeping (the update list, the
//   tracks to fill or rebuild, the tracks in hand). It is written holding
//   both locks and read holding either; nothing is called while it is held.
// The renderer's calls for switching on are made outside the tracks' lock
// unless the caller holds it; the line thread makes lines without it.

#include "engine/tracks/drawing/TrackLineQueue.h"
#include "engine/tracks/drawing/TrackLineWorker.h"

#include "engine/geodata/geo/LineString.h"

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class GeoProcessingAPI;
class KorvaneRendererAPI;
class ResidentLineStringRenderSettings;
class TrackLog;
class TrackTable;

// What is kept per drawn piece of a track: the line handed to the renderer,
// its settings, and the segment it draws (-1: a gap line). The piece itself
// is named by its slot (TrackLineQueue.h).
struct TrackData {
  std::shared_ptr<ResidentLineString3<float>> geometry;
  std::shared_ptr<ResidentLineStringRenderSettings> settings;
  int segment = -1;
};

class TrackLines {
public:
  using Settings = std::shared_ptr<ResidentLineStringRenderSettings>;
  // What the lines ask of their owner; each is called under the tracks'
  // lock, from the caller's thread or the line thread.
  struct Host {
    // The settings of a track's segment lines, and of gap lines.
    std::function<Settings(int id)> settings;
    std::function<Settings()> gapSettings;
    // Whether a track's lines are laid onto the terrain.
    std::function<bool(int id)> onTerrain;
    // The owner's whole switch-off of a track; it ends in drop().
    std::function<void(int id)> switchOff;
    // A track switched on: the owner shows what else it draws of it.
    std::function<void(int id)> switchedOn;
  };

  TrackLines(std::recursive_mutex& tracksMutex, TrackTable& tracks, std::shared_ptr<KorvaneRendererAPI> renderer,
             std::shared_ptr<GeoProcessingAPI> geoprocessing, Host host);
  // Stops the line thread.
  ~TrackLines();
  TrackLines(const TrackLines&) = delete;
  TrackLines& operator=(const TrackLines&) = delete;

  // Stops the line thread, letting go of a frame's queue it waits on. Any
  // thread but the line thread; holding no lock (the thread takes the
  // tracks' lock).
  void stop();

  // The table gained a track at its end / lost the one at `index`. Caller
  // holds the tracks' lock.
  void trackAdded();
  void trackRemoved(unsigned index, int id);
  // Every piece list forgotten, without telling the renderer. Caller holds
  // the tracks' lock.
  void clear();

  // Switches a track's lines on: makes them at once, so that their ids can
  // be read on return; once a frame takes lines (frameLines()) they are
  // made empty and the line thread fills them through the frame's queue.
  // Any thread; std::invalid_argument for an unknown track.
  void enable(int id);
  // The pieces of the track at `index` deleted and its queued work
  // forgotten. Caller holds the tracks' lock (the owner's switch-off).
  void drop(int id, unsigned index);
  // Whether any piece is shown (or on its way to the frame). Any thread.
  bool shown(int id) const;
  std::vector<unsigned long long> renderableIds(int id) const;
  // -1 when no track draws it.
  int trackOf(unsigned long long renderableId) const;

  // A track's samples changed: queued for the line thread, which is woken.
  // Caller holds the tracks' lock.
  void queue(int id);
  // The queued tracks. Any thread; takes m_mutex only.
  std::vector<int> updateList() const;
  // A pass over the queued tracks, applied to the renderer at once on the
  // caller's thread.
  void updateAll();
  // One track (one segment, -1: all) brought up to date at once.
  void update(int id, int segment);

  // The frame's end of the lines; the first call starts the line thread.
  // Any thread.
  std::shared_ptr<TrackLineQueue> frameLines();
  // Whether lines asked for are still being made or wait for the frame.
  // Any thread; takes m_mutex, then the queue's lock, never the tracks'.
  bool pending() const;

private:
  using Pieces = std::list<std::pair<std::shared_ptr<TrackLineSlot>, TrackData>>;
  // Lines made beforehand: the segments' by segment, and the lone points
  // laid (see LonePoints) from the samples they were laid from.
  struct MadeLines {
    std::map<unsigned, std::shared_ptr<ResidentLineString3<float>>> segments;
    std::shared_ptr<ResidentLineString3<float>> loneSamples, lone;
  };
  // A segment of one point has no line to draw and gets no piece (but the
  // first, which the others hang under); its point only joins the gaps on
  // either side of it. These are such points in segment order, and how
  // many follow each taken segment.
  struct LonePoints {
    std::shared_ptr<ResidentLineString3<float>> samples;
    std::vector<unsigned> after;
  };
  // How a track's pieces follow its taken segments: made from nothing,
  // made anew, extended (recording only appends), or given the lines of
  // pieces made empty at switch-on.
  enum class LineChange { Build, Rebuild, Extend, Fill };
  // One queued track's lines on the line thread.
  struct QueuedLines;

  // A segment's samples made into its drawn line: resampled, laid onto the
  // terrain. Needs no lock.
  std::shared_ptr<ResidentLineString3<float>> drawnLine(const ResidentLineString3<float>& samples,
                                                        float samplingDistance, bool onTerrain) const;
  // Lone points laid as the segments' lines are (a point has nothing to
  // resample). Needs no lock.
  std::shared_ptr<ResidentLineString3<float>> laidPoints(const ResidentLineString3<float>& samples,
                                                         bool onTerrain) const;
  // Below: under the tracks' lock.
  // The line of one segment as it is drawn: from `made` when it is there, else made here.
  std::shared_ptr<ResidentLineString3<float>> segmentLine(int id, const TrackLog& track, unsigned segment,
                                                          const MadeLines* made) const;
  // The segments that get a piece: the first, and those of two samples or more.
  static std::vector<unsigned> takenSegments(const TrackLog& track);
  static LonePoints lonePoints(const TrackLog& track);
  // The gap lines between the taken segments' lines (`lines`, in taken
  // order) and the lone points, laid here unless `made` has them laid from
  // the same samples.
  std::vector<std::shared_ptr<ResidentLineString3<float>>>
  gapLines(int id, const TrackLog& track, const std::vector<std::shared_ptr<ResidentLineString3<float>>>& lines,
           const MadeLines* made) const;
  // The segments the track's pieces draw, in order.
  std::vector<unsigned> drawnSegments(unsigned index) const;
  LineChange lineChange(unsigned index, const std::vector<unsigned>& taken) const;
  // The line steps go to `queued` when given (the line thread's batch for
  // the frame), else straight to the renderer.
  void emitLineWork(TrackLineWork step, std::vector<TrackLineWork>* queued);
  void buildPieces(int id, unsigned index, std::vector<TrackLineWork>* queued, const MadeLines* made);
  // `reserve`: a track without pieces gets them with empty lines (into
  // `queued`, which it then needs), for the line thread to fill.
  void enableLines(int id, std::vector<TrackLineWork>* queued, const MadeLines* made, bool reserve = false);
  void reservePieces(int id, unsigned index, std::vector<TrackLineWork>& steps);
  // The made lines into the pieces of a reserved track, as updates.
  void fillLines(int id, unsigned index, const MadeLines& made, std::vector<TrackLineWork>& steps);
  void rebuildLines(int id, std::vector<TrackLineWork>* queued, const MadeLines* made);
  void updateLines(int trackId, int segmentIndex, std::vector<TrackLineWork>* queued, const MadeLines* made);
  void deletePieces(unsigned index);
  // The line thread's job: the queued tracks' lines, off to the frame. Each
  // track is planned under the tracks' lock, its lines made without it, and
  // the result taken in under it again only if the track's pieces are still
  // the ones planned for; else the track is planned again.
  void prepareQueuedLines();
  bool planQueuedLines(QueuedLines& plan) const;
  void makeQueuedLines(QueuedLines& plan) const;
  void commitQueuedLines(const QueuedLines& plan, std::vector<TrackLineWork>& steps);
  // Under m_mutex: the track put on the update list unless it is there.
  void listLocked(int id);

  std::recursive_mutex& m_tracksMutex;
  TrackTable& m_tracks;
  std::shared_ptr<KorvaneRendererAPI> m_renderer;
  std::shared_ptr<GeoProcessingAPI> m_geoprocessing;
  Host m_host;

  // Per track, in table order. Under the tracks' lock.
  std::vector<Pieces> m_pieces;

  mutable std::mutex m_mutex;
  std::vector<int> m_updateList;
  // Tracks whose extension turned out to need a full rebuild; the line
  // thread's next plan makes them anew.
  std::set<int> m_linesToRebuild;
  // Tracks switched on while a frame takes lines: their pieces were made
  // with empty lines, which the line thread's next plan fills.
  std::set<int> m_linesToFill;
  // Tracks the line thread took off the update list and has not yet handed
  // to the frame's queue.
  std::size_t m_linesInHand = 0;

  // Between the line thread and the frame; the worker is stopped before any
  // of the state its job reads goes.
  std::shared_ptr<TrackLineQueue> m_frameLines = std::make_shared<TrackLineQueue>();
  TrackLineWorker m_lineWorker;
};
