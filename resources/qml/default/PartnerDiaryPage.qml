import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import de.altiplex 1.0
import de.altiplex.pistora 1.0
import "Texts.js" as Texts
import "Figures.js" as Figures

// The logged-in user's ski diary, day by day: a day's figures (speeds in
// km/h, heights, distances, the time on the slopes) and the lifts and
// slopes ridden, each with its times; a ride flies to its lift or slope,
// and the day shows all of them on the map.
ColumnLayout {
    id: page
    objectName: "partnerDiaryPage"
    property var viewer
    property var deepsearch: null
    property var marks
    property bool shown: false
    readonly property bool loggedIn: deepsearch !== null && deepsearch.user !== null
    readonly property var entries: deepsearch ? deepsearch.diary.entries : []
    property var entry: null
    // An entry of a former log-in goes with it.
    onEntriesChanged: {
        for (var i = 0; i < entries.length; ++i)
            if (entries[i] === entry)
                return
        entry = null
    }

    function distanceText(metres) {
        if (!Figures.known(metres, 0, Figures.maxDistance))
            return qsTr("%1 m").arg(Figures.unknown) + translator.dynamic
        return metres >= 1000 ? qsTr("%1 km").arg((metres / 1000).toLocaleString(Qt.locale(), "f", 1)) + translator.dynamic
                              : qsTr("%1 m").arg(Math.round(metres)) + translator.dynamic
    }
    function timeText(dateTime) {
        return dateTime ? Qt.formatTime(dateTime, "hh:mm") : ""
    }
    function kindText(type) {
        switch (type) {
        case DiaryTrackItem.BlueSlope: return qsTr("Blaue Piste") + translator.dynamic
        case DiaryTrackItem.RedSlope: return qsTr("Rote Piste") + translator.dynamic
        case DiaryTrackItem.BlackSlope: return qsTr("Schwarze Piste") + translator.dynamic
        case DiaryTrackItem.SkiRoute: return qsTr("Skiroute") + translator.dynamic
        case DiaryTrackItem.CableCar: return qsTr("Pendelbahn") + translator.dynamic
        case DiaryTrackItem.ChairLift: return qsTr("Sessellift") + translator.dynamic
        case DiaryTrackItem.CogRailway: return qsTr("Standseilbahn") + translator.dynamic
        case DiaryTrackItem.DragLift: return qsTr("Schlepplift") + translator.dynamic
        case DiaryTrackItem.Gondola: return qsTr("Gondel") + translator.dynamic
        case DiaryTrackItem.Gub: return qsTr("Gruppenumlaufbahn") + translator.dynamic
        }
        return ""
    }
    function open(diaryEntry) {
        entry = diaryEntry
        marks.show(diaryEntry.routeIds, [])
    }

    Label {
        objectName: "partnerDiaryLogIn"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: !page.loggedIn
        text: qsTr("Melden Sie sich unter „Konto“ an, um Ihr Tagebuch zu sehen.") + translator.dynamic
    }
    Label {
        objectName: "partnerDiaryEmpty"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: page.loggedIn && page.entries.length === 0
        text: qsTr("Das Tagebuch hat noch keine Skitage.") + translator.dynamic
    }

    // The days.
    ListView {
        id: dayList
        objectName: "partnerDiaryDays"
        visible: page.loggedIn && page.entry === null
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: page.entries
        delegate: ItemDelegate {
            objectName: "partnerDiaryDay_" + index
            width: dayList.width
            text: Texts.asWritten(modelData.title)
            onClicked: page.open(modelData)
        }
    }

    // The chosen day.
    ColumnLayout {
        visible: page.loggedIn && page.entry !== null
        Layout.fillWidth: true
        Layout.fillHeight: true
        Button {
            objectName: "partnerDiaryBack"
            text: qsTr("Alle Tage") + translator.dynamic
            onClicked: {
                page.entry = null
                page.marks.clear()
            }
        }
        Label {
            objectName: "partnerDiaryTitle"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font.bold: true
            text: page.entry ? page.entry.title : ""
        }
        GridLayout {
            objectName: "partnerDiaryFigures"
            columns: 2
            Label { text: qsTr("Durchschnitt") + translator.dynamic }
            Label { text: page.entry ? qsTr("%1 km/h").arg(Figures.decimal(page.entry.avgSpeed, 0, Figures.maxSpeed, Qt.locale())) + translator.dynamic : "" }
            Label { text: qsTr("Höchstgeschwindigkeit") + translator.dynamic }
            Label { text: page.entry ? qsTr("%1 km/h").arg(Figures.decimal(page.entry.maxSpeed, 0, Figures.maxSpeed, Qt.locale())) + translator.dynamic : "" }
            Label { text: qsTr("Höhenmeter auf / ab") + translator.dynamic }
            Label { text: page.entry ? qsTr("%1 m / %2 m").arg(Figures.whole(page.entry.elevationUp, 0, Figures.maxClimb))
                                                                  .arg(Figures.whole(page.entry.elevationDown, 0, Figures.maxClimb)) + translator.dynamic : "" }
            Label { text: qsTr("Pistenkilometer") + translator.dynamic }
            Label { text: page.entry ? page.distanceText(page.entry.slopeDistance) : "" }
            Label { text: qsTr("Strecke auf / ab") + translator.dynamic }
            Label { text: page.entry ? page.distanceText(page.entry.distanceUp) + " / " + page.distanceText(page.entry.distanceDown) : "" }
            Label { text: qsTr("Zeit auf der Piste") + translator.dynamic }
            Label { text: page.entry ? qsTr("%1 min").arg(Figures.whole(Figures.number(page.entry.activeSlopeTime) / 60, 0, Figures.maxMinutes)) + translator.dynamic : "" }
        }
        Label {
            text: qsTr("Lifte und Pisten") + translator.dynamic
            font.bold: true
        }
        ListView {
            id: rideList
            objectName: "partnerDiaryRides"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.entry ? page.entry.trackItems : []
            delegate: ItemDelegate {
                objectName: "partnerDiaryRide_" + index
                width: rideList.width
                text: Texts.asWritten(qsTr("%1 – %2  %3").arg(page.timeText(modelData.startTime))
                                      .arg(page.timeText(modelData.endTime))
                                      .arg([page.kindText(modelData.type), modelData.name].filter(Boolean).join(" "))
                                      + translator.dynamic)
                onClicked: page.marks.showShapes(modelData.shapes)
                // The lift's or slope's icon before the text.
                leftPadding: rideIcon.visible ? rideIcon.width + 12 : padding
                ShapeIcon {
                    id: rideIcon
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    resolver: page.deepsearch ? page.deepsearch.shapeIcons : null
                    shapes: modelData.shapes
                    set: ShapeIconResolver.Diary
                }
            }
        }
    }
}
