/*
 * Presents a list of tracks to views and sums up their enabled flags in one check state.
 * setState() and toggle() switch the tracks only; m_state itself changes in
 * processEnabledChange(), which the junction triggers. Sorted insertion in addTrack() relies on
 * the list already being in the functor's order, which setSortFunctor() establishes.
 */
#include "bridge/tracks/TrackGroup.h"

#include "bridge/core/PropertyChangeJunction.h"
#include "bridge/tracks/Track.h"

#include <algorithm>

namespace qmlbridge {

TrackGroup::TrackGroup(QObject* parent)
    : QAbstractListModel(parent), m_junction(new PropertyChangeJunction(QStringLiteral("enabled"), this)) {
  connect(m_junction, &PropertyChangeJunction::changed, this, &TrackGroup::processEnabledChange);
}

int TrackGroup::rowCount(const QModelIndex&) const { return count(); }

QVariant TrackGroup::data(const QModelIndex& index, int role) const {
  if (role != TrackRole || !index.isValid() || index.row() < 0 || index.row() >= count())
    return QVariant();
  return QVariant::fromValue(m_tracks[static_cast<std::size_t>(index.row())]);
}

QHash<int, QByteArray> TrackGroup::roleNames() const { return {{TrackRole, "track"}}; }

void TrackGroup::addTrack(Track* track) {
  // Without a functor the track goes to the end. With one it goes before the first track that does
  // not sort ahead of it, so in front of its equals: B added to A, C gets row 1.
  auto position = m_tracks.end();
  if (m_sort)
    position = std::lower_bound(m_tracks.begin(), m_tracks.end(), track, m_sort);
  const int row = static_cast<int>(position - m_tracks.begin());
  beginInsertRows(QModelIndex(), row, row);
  m_tracks.insert(position, track);
  endInsertRows();
  m_junction->add(track);
  emit countChanged();
}

void TrackGroup::removeTrack(Track* track) {
  const auto position = std::find(m_tracks.begin(), m_tracks.end(), track);
  if (position == m_tracks.end())
    return;
  const int row = static_cast<int>(position - m_tracks.begin());
  beginRemoveRows(QModelIndex(), row, row);
  m_tracks.erase(position);
  endRemoveRows();
  emit countChanged();
}

bool TrackGroup::containsTrack(Track* track) const {
  return std::find(m_tracks.begin(), m_tracks.end(), track) != m_tracks.end();
}

void TrackGroup::setSortFunctor(SortFunctor functor) {
  m_sort = std::move(functor);
  // An empty functor leaves the present order alone; later tracks are appended.
  if (!m_sort || m_tracks.empty())
    return;
  beginResetModel();
  std::stable_sort(m_tracks.begin(), m_tracks.end(), m_sort);
  endResetModel();
}

void TrackGroup::setState(CheckBox::State state) {
  const bool enable = state != CheckBox::Unchecked;
  // A copy: switching a track may reach back into the lists.
  const std::vector<Track*> tracks = m_tracks;
  for (Track* track : tracks)
    track->setEnabled(enable);
}

void TrackGroup::toggle() {
  if (m_tracks.empty())
    return;
  // Mixed counts as not yet on: with two of three tracks enabled, the first toggle enables all,
  // the next disables all.
  const bool enable = m_state != CheckBox::Checked;
  const std::vector<Track*> tracks = m_tracks;
  for (Track* track : tracks)
    track->setEnabled(enable);
}

void TrackGroup::processEnabledChange() {
  int enabled = 0;
  for (const Track* track : m_tracks)
    if (track->enabled())
      ++enabled;
  // Of three tracks, none enabled gives Unchecked, two Mixed, three Checked. Zero is tested first,
  // so an empty group is Unchecked.
  CheckBox::State state = CheckBox::Mixed;
  if (enabled == 0)
    state = CheckBox::Unchecked;
  else if (enabled == count())
    state = CheckBox::Checked;
  if (state == m_state)
    return;
  m_state = state;
  emit enabledChanged();
}

} // namespace qmlbridge
