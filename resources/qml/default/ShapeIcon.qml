import QtQuick 2.15

// The icon of a lift (by its type), a slope (by its difficulty) or a hut,
// as the partner module's icon resolver names it, in the diary's set or in
// the set of the other pages; nothing for any other shape.
Image {
    // The module's resolver, a collection of shapes (the resolver takes the
    // icon of its member that stands for it), and the set
    // (ShapeIconResolver.Diary, .Favorites or .Overlay).
    property var resolver: null
    property var shapes: null
    property int set: 0
    readonly property string path: resolver && shapes ? resolver.resolve(shapes, set) : ""
    visible: path !== ""
    source: visible ? "qrc:/" + path : ""
    width: visible ? 20 : 0
    height: 20
    sourceSize: Qt.size(20, 20)
    fillMode: Image.PreserveAspectFit
}
