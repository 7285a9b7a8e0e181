/*
 * Keeps a tree of checkable nodes in step with the tracks they hold. A check state travels down
 * through setEnabled() into the groups; the resulting change signals travel up, and each node
 * recomputes its own state from its group and children. Track counts are summed on demand, while
 * their change signals are passed on from child to parent. Children enter through insertChild()
 * and leave through removeChild() or clear(), which keep the list, the model's row notifications
 * and the signal connections together.
 */
#include "bridge/tracks/TrackTreeNode.h"

#include "bridge/tracks/Track.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace qmlbridge {

TrackTreeNode::TrackTreeNode(const std::string& internalName, QObject* parent)
    : QAbstractListModel(parent), m_internalName(internalName), m_tracks(new TrackGroup(this)) {
  connect(m_tracks, &TrackGroup::enabledChanged, this, &TrackTreeNode::processEnabledChange);
  connect(m_tracks, &TrackGroup::countChanged, this, &TrackTreeNode::trackCountChanged);
}

int TrackTreeNode::rowCount(const QModelIndex&) const { return static_cast<int>(m_children.size()); }

QVariant TrackTreeNode::data(const QModelIndex& index, int role) const {
  if (role != NodeRole || !index.isValid() || index.row() < 0 || index.row() >= rowCount())
    return QVariant();
  return QVariant::fromValue(m_children[static_cast<std::size_t>(index.row())]);
}

QHash<int, QByteArray> TrackTreeNode::roleNames() const { return {{NodeRole, "node"}}; }

void TrackTreeNode::setName(const QString& name) {
  if (name == m_name)
    return;
  m_name = name;
  emit nameChanged();
}

// Does not write m_state: that follows from the signals of the group and the children, through
// processEnabledChange().
void TrackTreeNode::setEnabled(CheckBox::State state) {
  m_tracks->setState(state);
  // A copy, so that a slot reacting to a signal by editing m_children cannot invalidate the loop.
  const std::vector<TrackTreeNode*> children = m_children;
  for (TrackTreeNode* child : children)
    child->setEnabled(state);
}

int TrackTreeNode::trackCount() const {
  int count = m_tracks->count();
  for (const TrackTreeNode* child : m_children)
    count += child->trackCount();
  return count;
}

void TrackTreeNode::setSortFunctor(const TrackGroup::SortFunctor& functor) {
  m_tracks->setSortFunctor(functor);
  for (TrackTreeNode* child : m_children)
    child->setSortFunctor(functor);
}

TrackTreeNode* TrackTreeNode::findChild(const std::string& internalName) const {
  for (TrackTreeNode* child : m_children)
    if (child->internalName() == internalName)
      return child;
  return nullptr;
}

// Unlisted names share the largest key and so sort behind every listed one.
int TrackTreeNode::getSortIndex(const std::string& name, const std::vector<std::string>& order) {
  const auto position = std::find(order.begin(), order.end(), name);
  if (position == order.end())
    return std::numeric_limits<int>::max();
  return static_cast<int>(position - order.begin());
}

// Expects the children to be in this order already. With the order a, b, c and children a, c, the
// name b has key 1; a has 0 and c has 2, so the result is 1. A name with an equal key goes in
// front of the existing one, which also holds among unlisted names.
int TrackTreeNode::getChildInsertionIndex(const std::string& name, const std::vector<std::string>& order) const {
  const int key = getSortIndex(name, order);
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (getSortIndex(m_children[i]->internalName(), order) >= key)
      return static_cast<int>(i);
  return rowCount();
}

void TrackTreeNode::toggleEnabled() {
  // Mixed turns into Checked, so a partly shown branch is first shown whole.
  setEnabled(m_state == CheckBox::Checked ? CheckBox::Unchecked : CheckBox::Checked);
}

bool TrackTreeNode::containsTrack(Track* track) const {
  if (!track)
    return false;
  if (m_tracks->containsTrack(track))
    return true;
  return std::any_of(m_children.begin(), m_children.end(),
                     [track](const TrackTreeNode* child) { return child->containsTrack(track); });
}

void TrackTreeNode::clear() {
  beginResetModel();
  for (TrackTreeNode* child : m_children) {
    // deleteLater() leaves the child alive until the event loop runs; without the disconnect its
    // signals would still reach this node.
    disconnect(child, nullptr, this, nullptr);
    child->deleteLater();
  }
  m_children.clear();
  endResetModel();
}

void TrackTreeNode::addTrack(Track* track) { m_tracks->addTrack(track); }

void TrackTreeNode::removeTrack(Track* track) {
  m_tracks->removeTrack(track);
  // A removal may prune children from the list while it is walked: walk a
  // guarded copy so that every descendant is visited once.
  std::vector<QPointer<TrackTreeNode>> children(m_children.begin(), m_children.end());
  for (const QPointer<TrackTreeNode>& child : children)
    if (child)
      child->removeTrack(track);
}

void TrackTreeNode::addChild(TrackTreeNode* childNode) { insertChild(childNode, -1); }

void TrackTreeNode::insertChild(TrackTreeNode* childNode, int index) {
  if (!childNode)
    return;
  // A child joining late takes over the sort functor here; setSortFunctor() reaches only the
  // children present when it is called.
  childNode->setSortFunctor(m_tracks->sortFunctor());
  if (index < 0 || index > rowCount())
    index = rowCount();
  beginInsertRows(QModelIndex(), index, index);
  m_children.insert(m_children.begin() + index, childNode);
  endInsertRows();
  connect(childNode, &TrackTreeNode::enabledChanged, this, &TrackTreeNode::processEnabledChange);
  connect(childNode, &TrackTreeNode::trackCountChanged, this, &TrackTreeNode::trackCountChanged);
}

void TrackTreeNode::removeChild(TrackTreeNode* childNode) {
  if (!childNode)
    return;
  // Comes before the lookup, so a node that is not in the list is disconnected as well.
  disconnect(childNode, nullptr, this, nullptr);
  const auto position = std::find(m_children.begin(), m_children.end(), childNode);
  if (position == m_children.end())
    return;
  const int row = static_cast<int>(position - m_children.begin());
  beginRemoveRows(QModelIndex(), row, row);
  m_children.erase(position);
  endRemoveRows();
}

// Works from the leaves up: a child whose own children are all pruned here can be found empty in
// the same pass. Empty children are gathered first because removeChild() erases from the list
// being walked.
void TrackTreeNode::pruneEmptyChildren() {
  std::vector<TrackTreeNode*> empty;
  for (TrackTreeNode* child : m_children) {
    child->pruneEmptyChildren();
    if (child->tracks()->count() == 0 && child->children().empty())
      empty.push_back(child);
  }
  for (TrackTreeNode* child : empty) {
    removeChild(child);
    child->deleteLater();
  }
}

void TrackTreeNode::processEnabledChange() {
  CheckBox::State state;
  if (m_tracks->state() == CheckBox::Mixed) {
    state = CheckBox::Mixed;
  } else if (m_children.empty() && m_tracks->count() == 0) {
    state = CheckBox::Unchecked;
  } else {
    // An empty group has no say, so the first child sets the start value; the branch above has
    // ruled out that children are missing too. A checked group with one checked and one unchecked
    // child gives Mixed.
    const CheckBox::State start = m_tracks->count() > 0 ? m_tracks->state() : m_children.front()->state();
    state = start;
    for (const TrackTreeNode* child : m_children)
      if (child->state() != start)
        state = CheckBox::Mixed;
  }
  // Stops the upward chain: a parent recomputes only when this node's state really changed.
  if (state == m_state)
    return;
  m_state = state;
  emit enabledChanged();
}

} // namespace qmlbridge
