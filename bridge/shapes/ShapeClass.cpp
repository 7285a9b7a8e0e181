/*
 * Ties a class's fixed internal name to its list of shapes; the display name isn't stored, so
 * retranslate only has to signal a change.
 */
#include "bridge/shapes/ShapeClass.h"

#include "bridge/shapes/ShapeObjectList.h"

namespace qmlbridge {

ShapeClass::ShapeClass(const std::string& internalName, const ShapeClassNames* names, QObject* parent)
    : QObject(parent), m_internalName(internalName), m_names(names), m_shapes(new ShapeObjectList(this)) {}

QString ShapeClass::name() const {
  return QString::fromStdString(m_names ? m_names->translateClassName(m_internalName) : m_internalName);
}

void ShapeClass::retranslate() { emit nameChanged(); }

} // namespace qmlbridge
