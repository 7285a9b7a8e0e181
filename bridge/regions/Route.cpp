/*
 * Turns a sequence of route parts, given as shape ids to resolve or as parallel lists, into list
 * rows with running length and time, sums of climb and descent, one flat list of shapes and a
 * height profile. Both setParts overloads reduce their input to Input records for fill, which
 * writes the rows and then lets rebuildHeights derive the profile from them. The totals by slope,
 * lift and bus and the attribute names come through set, which signals no row change, so callers
 * run it before setParts. Reading a row goes through data, which looks up names and attributes on
 * the shape at that moment.
 */
#include "bridge/regions/Route.h"

#include <cmath>

namespace qmlbridge {

namespace {

// The list has no parent, so the shared pointer alone decides when it goes: when fill clears
// m_partLists or the route is destroyed.
std::shared_ptr<ShapeObjectList> sharedList() {
  // QML may still read a list the last row let go: it goes with the event loop.
  return std::shared_ptr<ShapeObjectList>(new ShapeObjectList(), [](ShapeObjectList* list) { list->deleteLater(); });
}

} // namespace

// Both objects are children of the route and stay the same for its lifetime; refilling changes
// their content, so the constant QML properties hold.
Route::Route(QObject* parent)
    : QAbstractListModel(parent), m_shapes(new ShapeObjectList(this)), m_heights(new RouteHeights(this)) {}

void Route::set(ShapeObject* source, ShapeObject* target, const RoutingAPI::RouteMetaData& metaData,
                const std::string& numberAttributeName, const std::string& typeAttributeName) {
  m_source = source;
  m_target = target;
  m_slopeLength = metaData.lengthSlope;
  m_slopeDuration = metaData.durationSlope;
  m_liftLength = metaData.lengthLift;
  m_liftDuration = metaData.durationLift;
  m_busLength = metaData.lengthBus;
  m_busDuration = metaData.durationBus;
  m_difficulty = metaData.difficulty;
  // The names are kept because data asks the shapes for these attributes on each read instead of
  // storing the values per part.
  m_numberAttributeName = numberAttributeName;
  m_typeAttributeName = typeAttributeName;
  emit updated();
}

void Route::setParts(const std::vector<RoutingNS::CombinedRoutePart>& parts,
                     const std::function<ShapeObject*(unsigned long long)>& resolve, double startTime) {
  std::vector<Input> input;
  input.reserve(parts.size());
  for (const RoutingNS::CombinedRoutePart& part : parts) {
    Input in{{}, part.length, part.duration, part.startHeight, part.endHeight};
    // An id that does not resolve is left out, yet its part stays with length and duration, so the
    // row count and running sums do not depend on which shapes exist.
    for (std::uint64_t id : part.shapeIds)
      if (ShapeObject* shape = resolve ? resolve(id) : nullptr)
        in.shapes.push_back(shape);
    input.push_back(std::move(in));
  }
  fill(input, startTime);
}

void Route::setParts(const std::vector<ShapeObject*>& shapes, const std::vector<double>& lengths,
                     const std::vector<double>& durations, const std::vector<std::tuple<double, double>>& heights,
                     double startTime) {
  std::vector<Input> input;
  input.reserve(shapes.size());
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    // Short lists read as zeros rather than past their end.
    Input in{{}, i < lengths.size() ? lengths[i] : 0.0, i < durations.size() ? durations[i] : 0.0,
             i < heights.size() ? std::get<0>(heights[i]) : 0.0, i < heights.size() ? std::get<1>(heights[i]) : 0.0};
    // A null shape still makes a part, just one without shapes.
    if (shapes[i])
      in.shapes.push_back(shapes[i]);
    input.push_back(std::move(in));
  }
  fill(input, startTime);
}

void Route::fill(const std::vector<Input>& input, double startTime) {
  // The part lists are indexed like the parts, so both are emptied inside the same reset.
  if (!m_parts.empty()) {
    beginResetModel();
    m_parts.clear();
    m_partLists.clear();
    endResetModel();
    m_shapes->clear(false);
  }
  if (input.empty())
    return;
  m_heightUp = 0;
  m_heightDown = 0;
  // The last row is inclusive, so this needs at least one input; empty input has returned above.
  beginInsertRows(QModelIndex(), 0, int(input.size()) - 1);
  double length = 0, time = startTime;
  for (const Input& in : input) {
    Part part;
    part.shapes.assign(in.shapes.begin(), in.shapes.end());
    // The first shape stands for the whole part in getShape and in the name, number and type
    // roles.
    part.shape = in.shapes.empty() ? nullptr : in.shapes.front();
    part.length = in.length;
    part.duration = in.duration;
    part.startHeight = in.startHeight;
    part.endHeight = in.endHeight;
    // Each part starts where the one before ended: from time 540, parts of 500 m in 10 and 300 m
    // in 5 run over 0 to 500 m at 540 to 550, then 500 to 800 m at 550 to 555.
    part.startLength = length;
    part.endLength = length + in.length;
    part.startTime = time;
    part.endTime = time + in.duration;
    m_parts.push_back(std::move(part));
    const Part& added = m_parts.back();
    // Climb and descent are summed separately and both stay positive: 1800 to 2300 adds 500 to
    // m_heightUp, 2300 to 2000 adds 300 to m_heightDown.
    const double rise = added.endHeight - added.startHeight;
    if (rise > 0)
      m_heightUp += rise;
    else
      m_heightDown -= rise;
    length += in.length;
    time += in.duration;
    for (ShapeObject* shape : in.shapes)
      m_shapes->append(shape);
  }
  endInsertRows();
  emit heightUpDownChanged();
  rebuildHeights(startTime);
}

// Makes one point more than there are parts. Start time 540 with 500 m in 10 from 1800 to 2300,
// then 300 m in 5 down to 2000, gives times 540, 550, 555, lengths 0, 500, 800, heights 1800,
// 2300, 2000 and segments 0, 1, 1. After the first point only end heights count, so a later part's
// own start height does not show.
void Route::rebuildHeights(double startTime) {
  std::vector<double> times, lengths, heights;
  std::vector<int> segments;
  if (!m_parts.empty()) {
    times.push_back(startTime);
    lengths.push_back(0);
    heights.push_back(m_parts.front().startHeight);
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
      times.push_back(times.back() + m_parts[i].duration);
      lengths.push_back(lengths.back() + m_parts[i].length);
      heights.push_back(m_parts[i].endHeight);
      segments.push_back(int(i));
    }
    segments.push_back(int(m_parts.size()) - 1);
  }
  m_heights->set(std::move(times), std::move(lengths), std::move(heights), std::move(segments));
}

// 850 gives "850 m" and 1000 gives "1.0 km", or "1000 m" with onlyMeters.
QString Route::formatLength(double length, bool onlyMeters) const {
  if (length < 1000 || onlyMeters)
    return QStringLiteral("%1 m").arg(length, 0, 'f', 0);
  return QStringLiteral("%1 km").arg(length / 1000, 0, 'f', 1);
}

// Fractions of a minute are cut and hours do not wrap at 24: 545.9 gives "9:05", 1500 gives
// "25:00".
QString Route::formatTime(double time) const {
  const int minutes = int(time);
  return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString Route::formatShortTime(double time) const {
  if (time >= 1)
    return QStringLiteral("%1 min").arg(int(time));
  return QStringLiteral("< 1 min");
}

ShapeObjectList* Route::partShapes(int index) const {
  if (index < 0 || index >= rowCount())
    return nullptr;
  // Sized at the first ask after fill has cleared it; the new slots are empty until their part is
  // asked for.
  if (m_partLists.size() != m_parts.size())
    m_partLists.resize(m_parts.size());
  std::shared_ptr<ShapeObjectList>& list = m_partLists[std::size_t(index)];
  if (!list) {
    list = sharedList();
    for (const QPointer<ShapeObject>& shape : m_parts[std::size_t(index)].shapes)
      if (shape)
        list->append(shape.data());
  }
  // The route keeps ownership, so callers must not delete the list.
  return list.get();
}

ShapeObject* Route::getShape(int index) const {
  if (index < 0 || index >= rowCount())
    return nullptr;
  return m_parts[std::size_t(index)].shape;
}

int Route::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_parts.size()); }

// A lost shape and a missing value both read as an empty, non-null string.
QString Route::attribute(const Part& part, const std::string& name) const {
  if (!part.shape)
    return QString("");
  const QString value = part.shape->getAttributeValue(QString::fromStdString(name));
  return value.isNull() ? QString("") : value;
}

QVariant Route::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() != 0 || index.row() < 0 || index.row() >= rowCount())
    return QVariant();
  const Part& part = m_parts[std::size_t(index.row())];
  switch (role) {
  case ShapeRole:
    return QVariant::fromValue(part.shape.data());
  case ShapesRole:
    // Reading this role is what creates the part's list.
    return QVariant::fromValue(partShapes(index.row()));
  case NumberRole:
    return attribute(part, m_numberAttributeName);
  case NameRole:
    return part.shape ? part.shape->name() : QString("");
  case TypeRole:
    return attribute(part, m_typeAttributeName);
  case LengthRole:
    return part.length;
  case DurationRole:
    return part.duration;
  case StartHeightRole:
    return part.startHeight;
  case EndHeightRole:
    return part.endHeight;
  case StartLengthRole:
    return part.startLength;
  case EndLengthRole:
    return part.endLength;
  case StartTimeRole:
    return part.startTime;
  case EndTimeRole:
    return part.endTime;
  default:
    return QVariant();
  }
}

QHash<int, QByteArray> Route::roleNames() const {
  return {{ShapeRole, "shape"},         {ShapesRole, "shapes"},         {NumberRole, "number"},
          {NameRole, "name"},           {TypeRole, "type"},             {LengthRole, "length"},
          {DurationRole, "duration"},   {StartHeightRole, "startHeight"}, {EndHeightRole, "endHeight"},
          {StartLengthRole, "startLength"}, {EndLengthRole, "endLength"}, {StartTimeRole, "startTime"},
          {EndTimeRole, "endTime"}};
}

} // namespace qmlbridge
