import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import de.altiplex.pistora 1.0
import "Texts.js" as Texts
import "RouteSkills.js" as RouteSkills

// The logged-in user's favourites, one folder per area of the partner. A
// folder in editing takes the place last clicked on the map (or drops it
// again), a route between two clicked places, and topic routes (from their
// page); favourites are marked for removal and back. "Übernehmen" sends the
// edit to the service, "Verwerfen" drops it; what the service answered
// shows below the folder.
ColumnLayout {
    id: page
    objectName: "partnerFavoritesPage"
    property var viewer
    property var deepsearch: null
    property var marks
    property bool shown: false
    readonly property var favorites: deepsearch ? deepsearch.favorites : null
    // Counts the folders' announcements: a favourite's shapes are known once
    // the download has finished, which the folders announce.
    property int foldersSeen: 0
    Connections {
        target: page.favorites
        function onFoldersChanged() {
            page.foldersSeen += 1
            if (page.shown)
                page.renderFolders()
        }
    }
    // The page shows the folders: their stored favourites turn bold on the
    // map (once their shapes are known).
    function renderFolders() {
        if (favorites)
            favorites.updateShapeRendering()
    }
    onShownChanged: if (shown) renderFolders()
    readonly property bool loggedIn: deepsearch !== null && deepsearch.user !== null
    // The place last clicked on the map, when it is a place.
    property var picked: null
    // The start of a route favourite, and its skill.
    property var routeStart: null
    // What the service answered to the last "Übernehmen", per folder name.
    property var answers: ({})

    // A route's ends must be objects of the partner: places without its
    // identifier have no place in a route of the service.
    function partnerObject(shape) {
        return shape !== null && shape.getAttributeValue("xmlid") !== ""
    }
    Connections {
        target: page.viewer
        function onEntityLeftClicked() {
            var entity = page.viewer.pickedEntity
            page.picked = entity && entity.getAttributeValue !== undefined ? entity : null
        }
    }
    function answer(folder, text) {
        var all = answers
        all[folder.name] = text
        answers = all
    }
    // A skill level of the service in the interface's language.
    readonly property var skills: [
        { key: RouteSkills.easy, text: qsTr("Anfänger") + translator.dynamic },
        { key: RouteSkills.intermediate, text: qsTr("Fortgeschritten") + translator.dynamic },
        { key: RouteSkills.expert, text: qsTr("Experte") + translator.dynamic }
    ]
    function kindText(favorite) {
        if (favorite.isRoute)
            return qsTr("Route") + translator.dynamic
        if (favorite.isTopicRoute)
            return qsTr("Themenroute") + translator.dynamic
        return qsTr("Ort") + translator.dynamic
    }
    function stateText(state) {
        switch (state) {
        case 1: return qsTr("wird entfernt") + translator.dynamic
        case 2: return qsTr("neu") + translator.dynamic
        case 3: return qsTr("neu, wird verworfen") + translator.dynamic
        }
        return ""
    }
    function showFavorite(favorite) {
        if (favorite.isTopicRoute) {
            var route = deepsearch.resolveTopicRoute(favorite.topicRouteId)
            if (route)
                marks.show(route.routeIds, route.routePointIds)
        } else if (favorite.isRoute) {
            marks.showShapes(deepsearch.resolveShapes(favorite.fromId))
        } else {
            marks.showShapes(favorite.shapes)
        }
    }

    FontMetrics { id: fontMetrics }
    Label {
        objectName: "partnerFavoritesLogIn"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: !page.loggedIn
        text: qsTr("Melden Sie sich unter „Konto“ an, um Ihre Favoriten zu sehen.") + translator.dynamic
    }
    // One folder per area, however many the partner lists: only the
    // folders in sight are made, by the list's rows.
    ScrollView {
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        visible: page.loggedIn
        ListView {
            id: folderList
            objectName: "partnerFolders"
            model: page.favorites ? page.favorites.folderModel : null
            // The gap a column of the picked line and the folders had.
            spacing: 5
            header: Item {
                width: page.width
                height: picked.height + folderList.spacing
                Label {
                    id: picked
                    objectName: "partnerPicked"
                    width: parent.width
                    // Two lines always: the folders below keep their place
                    // whatever was picked.
                    height: Math.max(implicitHeight, fontMetrics.lineSpacing * 2)
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    text: page.picked ? qsTr("Auf der Karte gewählt: %1").arg(page.picked.name) + translator.dynamic
                                      : qsTr("Klicken Sie auf der Karte einen Ort an, um ihn hinzuzufügen.") + translator.dynamic
                }
            }
            delegate: ColumnLayout {
                id: folderView
                readonly property var folder: model.folder
                readonly property int folderIndex: index
                width: page.width
                Connections {
                    target: folderView.folder
                    // Unanswered, the edit is sent again after a pause;
                    // refused, it stays for another "Übernehmen".
                    function onApplyFailed() {
                        page.answer(folderView.folder, folderView.folder.applying
                                    ? qsTr("Der Dienst antwortet nicht; die Änderungen werden später erneut gesendet.") + translator.dynamic
                                    : qsTr("Der Dienst hat die Änderungen nicht übernommen; sie bleiben zum erneuten Übernehmen erhalten.") + translator.dynamic)
                    }
                    function onApplied() {
                        page.answer(folderView.folder, qsTr("Der Dienst hat die Änderungen übernommen.") + translator.dynamic)
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        font.bold: true
                        text: folderView.folder.name
                    }
                    Button {
                        objectName: "partnerFolderEdit_" + folderView.folderIndex
                        // Stays in place while editing: the rows below keep theirs.
                        enabled: !folderView.folder.editing
                        text: qsTr("Bearbeiten") + translator.dynamic
                        onClicked: folderView.folder.editing = true
                    }
                }
                Repeater {
                    model: folderView.folder.favorites
                    delegate: RowLayout {
                        Layout.fillWidth: true
                        ShapeIcon {
                            objectName: "partnerFavoriteIcon_" + folderView.folderIndex + "_" + index
                            resolver: page.deepsearch ? page.deepsearch.shapeIcons : null
                            shapes: page.foldersSeen >= 0 ? modelData.shapes : null
                            set: ShapeIconResolver.Favorites
                        }
                        ItemDelegate {
                            objectName: "partnerFavorite_" + folderView.folderIndex + "_" + index
                            Layout.fillWidth: true
                            text: Texts.asWritten(modelData.name)
                            font.strikeout: modelData.markedForRemoval
                            onClicked: page.showFavorite(modelData)
                            ToolTip.visible: hovered
                            ToolTip.text: page.kindText(modelData)
                        }
                        Label {
                            textFormat: Text.PlainText
                            text: page.stateText(modelData.state)
                        }
                        Button {
                            objectName: "partnerFavoriteToggle_" + folderView.folderIndex + "_" + index
                            visible: folderView.folder.editing
                            text: modelData.markedForRemoval ? qsTr("Behalten") + translator.dynamic
                                                             : qsTr("Entfernen") + translator.dynamic
                            onClicked: modelData.toggleRemoval()
                        }
                    }
                }
                Label {
                    visible: folderView.folder.favorites.length === 0
                    text: qsTr("Keine Favoriten") + translator.dynamic
                }
                // The edit.
                ColumnLayout {
                    visible: folderView.folder.editing
                    Layout.fillWidth: true
                    Button {
                        objectName: "partnerFolderTogglePicked_" + folderView.folderIndex
                        Layout.fillWidth: true
                        enabled: page.picked !== null
                        text: qsTr("Gewählten Ort hinzufügen oder entfernen") + translator.dynamic
                        onClicked: folderView.folder.toggle(page.deepsearch, page.picked)
                    }
                    RowLayout {
                        Button {
                            objectName: "partnerRouteStart_" + folderView.folderIndex
                            enabled: page.partnerObject(page.picked)
                            text: qsTr("Start der Route") + translator.dynamic
                            onClicked: page.routeStart = page.picked
                        }
                        ComboBox {
                            id: skill
                            objectName: "partnerRouteSkill_" + folderView.folderIndex
                            model: page.skills
                            textRole: "text"
                        }
                        Button {
                            objectName: "partnerRouteEnd_" + folderView.folderIndex
                            enabled: page.partnerObject(page.picked) && page.routeStart !== null
                                     && page.routeStart !== page.picked
                            text: qsTr("Ziel der Route") + translator.dynamic
                            onClicked: {
                                page.favorites.addRoute(page.routeStart, page.picked, page.skills[skill.currentIndex].key)
                                page.routeStart = null
                            }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        textFormat: Text.PlainText
                        visible: page.routeStart !== null
                        text: page.routeStart ? qsTr("Route von %1").arg(page.routeStart.name) + translator.dynamic : ""
                    }
                    RowLayout {
                        Button {
                            objectName: "partnerFolderApply_" + folderView.folderIndex
                            text: qsTr("Übernehmen") + translator.dynamic
                            enabled: !folderView.folder.applying
                            onClicked: {
                                page.answer(folderView.folder, qsTr("Wird gespeichert ...") + translator.dynamic)
                                folderView.folder.apply()
                            }
                        }
                        Button {
                            objectName: "partnerFolderCancel_" + folderView.folderIndex
                            text: qsTr("Verwerfen") + translator.dynamic
                            onClicked: {
                                page.answer(folderView.folder, "")
                                folderView.folder.cancel()
                            }
                        }
                    }
                }
                Label {
                    objectName: "partnerFolderAnswer_" + folderView.folderIndex
                    Layout.fillWidth: true
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    visible: text !== ""
                    text: page.answers[folderView.folder.name] !== undefined ? page.answers[folderView.folder.name] : ""
                }
            }
        }
    }
}
