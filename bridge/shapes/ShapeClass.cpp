#include "bridge/shapes/ShapeClass.h"

#include "bridge/shapes/ShapeDatabase.h"
#include "bridge/shapes/ShapeObjectList.h"

namespace qmlbridge {

ShapeClass::ShapeClass(const std::string& internalName, ShapeDatabase* database)
    : QObject(database), m_internalName(internalName), m_database(database), m_shapes(new ShapeObjectList(this)) {}

QString ShapeClass::name() const {
  return QString::fromStdString(m_database ? m_database->translateClassName(m_internalName) : m_internalName);
}

void ShapeClass::retranslate() { emit nameChanged(); }

} // namespace qmlbridge
