/*
 * Places one quadtree cell of a LOD-mesh dataset in the world and ties the lifetime of its mesh to
 * the node. Cell bounds are stored relative to the georeference origin, so they are shifted back
 * to projected coordinates and then converted to cartesian ones, for the bounding volume as well
 * as for the mesh transform. Both results are worked out on first request and kept. The shared
 * dataset info supplies origin, scale and dataset pointer, and is passed on to each allocated
 * child. The destructor hands back the mesh that an earlier request delivered.
 */
#include "engine/terrain/lodmesh/LODMeshNode.h"

#include "engine/foundation/util/Log.h"
#include "engine/geodata/georef/GeoRefFactory.h"
#include "engine/geodata/geo/CoordinateTransform.h"
#include "engine/geodata/geo/Datum.h"
#include "engine/geodata/geo/NodeTransform.h"
#include "engine/terrain/lodmesh/LODMesh.h"
#include "engine/terrain/lodmesh/LODMeshBBStore.h"
#include "engine/terrain/lodmesh/LODMeshDatasetInterface.h"

#include <algorithm>
#include <cmath>

namespace {

// The value rounded to float precision. Through a volatile, because g++ 12
// at -O2 has been seen to drop the double-float-double round trip of a
// vectorised pair.
double floatValue(double value) {
  volatile float rounded = static_cast<float>(value);
  return rounded;
}

} // namespace

// A missing dataset, transform or datum ends the constructor early and leaves the remaining fields
// at zero, so nodes can read them without asking how far it got.
LODMeshNode::dataset_info_t::dataset_info_t(LODMeshDatasetInterface* dataset_)
    : dataset(dataset_) {
  if (!dataset)
    return;
  // The dataset's georeference is made from its main channel, "lod_meshes".
  if (const GeoRefFactory* geoRef = dataset->getGeoRefFactory()) {
    originX = geoRef->origin().x;
    originY = geoRef->origin().y;
    unitScaleX = geoRef->unitScale().x;
    unitScaleY = geoRef->unitScale().y;
  }
  const CoordinateTransform* transform = dataset->getCoordinateTransform();
  const trDatum* datum = dataset->getDatum();
  if (!transform || !datum)
    return;
  // The planar origin is narrowed to float before the conversion, so the cartesian origin belongs
  // to the rounded point, while originX and originY keep their doubles. At 4500000.3 the float is
  // 4500000.5.
  const Vector2<double> origin(static_cast<float>(originX), static_cast<float>(originY));
  GeodCoordT<double> geodetic; // stays (91, 181) when the transform writes nothing
  transform->transformProjectedToGeodetic(origin, geodetic);
  const Vector3<double> cartesian = datum->toCartesian(geodetic, 0.0);
  cartesianOriginX = floatValue(cartesian.x);
  cartesianOriginY = floatValue(cartesian.y);
  cartesianOriginZ = floatValue(cartesian.z);
}

LODMeshNode::LODMeshNode(unsigned x, unsigned y, unsigned level, DatasetInfo info)
    : QuadtreeNode(x, y, level), m_info(std::move(info)) {
  // Tests m_info, not info, which is empty after the move. Without a dataset the channel stays -1,
  // and the other methods check for that before casting it to unsigned.
  if (m_info && m_info->dataset)
    m_channel = m_info->dataset->getChannelIndex(CHANNEL_NAME);
}

LODMeshNode::~LODMeshNode() {
  if (LODMesh* mesh = getMesh()) {
    // GL objects go here, on the render thread; the instantiator frees the
    // rest later on a pipeline thread.
    mesh->releaseGL();
    if (m_info && m_info->dataset)
      m_info->dataset->releaseInstance(unsigned(m_channel), x(), y(), level(), mesh);
    m_meshSlot = nullptr;
  }
}

const BVHex& LODMeshNode::getBV() {
  if (m_bvComputed)
    return m_bv;
  // Set before the checks below, so a node without store, transform or datum settles on the
  // default volume and is not tried again.
  m_bvComputed = true;
  LODMeshDatasetInterface* dataset = m_info ? m_info->dataset : nullptr;
  LODMeshBBStore* store = dataset ? dataset->getBBStore() : nullptr;
  const CoordinateTransform* transform = dataset ? dataset->getCoordinateTransform() : nullptr;
  const trDatum* datum = dataset ? dataset->getDatum() : nullptr;
  if (!store || !transform || !datum)
    return m_bv;

  Vector2<float> lo(0, 0), hi(0, 0);
  float minHeight = 0, maxHeight = 0;
  store->getMinMax(x(), y(), level(), lo, minHeight, hi, maxHeight);
  // The quarter-unit margin, used on the heights too, keeps a flat cell from collapsing into a
  // plane: with both heights at 10 it spans 9.75 to 10.25.
  const double x0 = double(lo.x) + m_info->originX - 0.25;
  const double y0 = double(lo.y) + m_info->originY - 0.25;
  const double x1 = double(hi.x) + m_info->originX + 0.25;
  const double y1 = double(hi.y) + m_info->originY + 0.25;
  // Corners 0 to 3 form the top face and j + 4 lies below j. projectedVerticalExtent() measures
  // exactly these pairs, so the order must not change on one side alone.
  const Vector2<double> planar[4] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}};
  for (int j = 0; j < 4; ++j) {
    GeodCoordT<double> geodetic;
    transform->transformProjectedToGeodetic(planar[j], geodetic);
    m_bv[j] = Vector3<float>(datum->toCartesian(geodetic, double(maxHeight) + 0.25));
    m_bv[j + 4] = Vector3<float>(datum->toCartesian(geodetic, double(minHeight) - 0.25));
  }
  return m_bv;
}

float LODMeshNode::getResolution() const {
  if (!m_info)
    return 0;
  LODMeshBBStore* store = m_info->dataset ? m_info->dataset->getBBStore() : nullptr;
  const int trunkLevels = store ? int(store->trunkLevels()) : 0;
  const double scale = std::max(std::fabs(m_info->unitScaleX), std::fabs(m_info->unitScaleY));
  // Each level halves the value, and level trunkLevels - 1 has the plain unit scale. With scale
  // 0.5 and 10 trunk levels, level 9 gives 0.5 and level 7 gives 0.5 * 2^2 = 2.
  return static_cast<float>(std::ldexp(scale, trunkLevels - 1 - int(level())));
}

bool LODMeshNode::allocate_child(unsigned c) {
  setChild(c, new LODMeshNode(childX(x(), c), childY(y(), c), level() + 1, m_info));
  return true;
}

bool LODMeshNode::provides_child(unsigned c) {
  // Levels 0 and 1 claim every child without asking the dataset, even when the channel is missing,
  // so nodes down to level 2 can exist where there is no data.
  if (level() < 2)
    return true;
  if (m_channel < 0 || !m_info || !m_info->dataset)
    return false;
  return m_info->dataset->hasNode(unsigned(m_channel), childX(x(), c), childY(y(), c), level() + 1);
}

bool LODMeshNode::provides_children() {
  if (level() < 2)
    return true;
  if (m_channel < 0 || !m_info || !m_info->dataset)
    return false;
  return m_info->dataset->hasChildren(unsigned(m_channel), x(), y(), level());
}

void LODMeshNode::requestMesh(float priority, bool async) {
  if (m_meshSlot || m_channel < 0 || !m_info || !m_info->dataset)
    return;
  // The dataset receives the address of the slot, which may be filled after this call returns.
  // Until then getMesh() stays null, and a further call goes through again with its new priority.
  m_info->dataset->getInstance(unsigned(m_channel), x(), y(), level(), 0, &m_meshSlot, priority,
                               async);
}

void LODMeshNode::create_transform() {
  if (m_transform)
    return;
  if (!m_info) {
    m_transform.reset(new RelativeMatrixTransform());
    return;
  }
  LODMeshDatasetInterface* dataset = m_info->dataset;
  LODMeshBBStore* store = dataset ? dataset->getBBStore() : nullptr;
  const CoordinateTransform* transform = dataset ? dataset->getCoordinateTransform() : nullptr;

  Vector2<float> lo(0, 0), hi(0, 0);
  float minHeight = 0, maxHeight = 0;
  if (store)
    store->getMinMax(x(), y(), level(), lo, minHeight, hi, maxHeight);

  // A flat node (ground, a roof) or one the store lacks has no extent along
  // some axis; one metre along it still spans the same affine map, where
  // dividing by the empty extent would make the whole matrix NaN.
  auto span = [](float from, float to) {
    // Reversed, NaN and infinite extents fall back to 1.0 as well, because a comparison with NaN
    // is false.
    const double d = double(to) - double(from);
    return d > 0 && std::isfinite(d) ? d : 1.0;
  };
  const double dx = span(lo.x, hi.x), dh = span(minHeight, maxHeight), dy = span(lo.y, hi.y);
  const double px = lo.x, py = lo.y, ph = minHeight;
  // A base corner and one step along each local axis, in the order x, height, y. Four such points
  // fix an affine map completely.
  const double points[4][3] = {
      {px, ph, py}, {px + dx, ph, py}, {px, ph + dh, py}, {px, ph, py + dy}};

  const Vector3<double> origin(m_info->cartesianOriginX, m_info->cartesianOriginY,
                               m_info->cartesianOriginZ);
  Vector3<double> q[4];
  for (int i = 0; i < 4; ++i) {
    Vector3<double> cartesian(0, 0, 0);
    const Vector2<double> projected(m_info->originX + points[i][0], m_info->originY + points[i][2]);
    if (!transform ||
        !transform->transformProjectedToCartesian(projected, points[i][1], cartesian, false)) {
      PRINT_ERR("Error determining LODMeshNode transform in cell " << x() << "," << y() << "@"
                << level() << '\n');
      continue;
    }
    // Subtracted in double before anything is narrowed: near 6000000 a float moves in steps of
    // 0.5, while the difference to a nearby origin keeps its fine digits.
    q[i] = cartesian - origin;
  }

  const Vector3<double> c0 = (q[1] - q[0]) / dx;
  const Vector3<double> c1 = (q[2] - q[0]) / dh;
  const Vector3<double> c2 = (q[3] - q[0]) / dy;
  // The columns map one local unit each, so the base corner's own share has to come off the
  // translation. With px = 100, c0 * 100 is subtracted here and added again when the matrix meets
  // x = 100, which lands on q[0].
  const Vector3<double> t = q[0] - (c0 * px + c1 * ph + c2 * py);
  Matrix4x4T<float> matrix = Matrix4x4T<float>::identity();
  for (int i = 0; i < 3; ++i) {
    matrix.m[i] = static_cast<float>(c0[i]);
    matrix.m[4 + i] = static_cast<float>(c1[i]);
    matrix.m[8 + i] = static_cast<float>(c2[i]);
    matrix.m[12 + i] = static_cast<float>(t[i]);
  }
  m_transform.reset(new RelativeMatrixTransform(matrix, Vector3<float>(origin)));
}
