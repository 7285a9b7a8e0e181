import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import QtQml 2.15
import de.altiplex 1.0
import "Texts.js" as Texts
import "Figures.js" as Figures

// The ski days of a ski card or ski pass: the partner's performance service
// lists every lift ride of the ticket in a season, and each day shows as a
// route, its lift rides and the descents between them with their times and
// heights, its height profile, and its lifts marked on the map. The
// service's address and the current season come from the dataset's
// interface settings (<skiPerformance url="..." season="..."/>); nothing is
// asked before the person asks.
ColumnLayout {
    id: page
    objectName: "skiDaysPage"
    property var viewer
    property var deepsearch
    // The partner tool's marks on the map (taken away when a day shows its
    // lifts), and whether the tool shows this page.
    property var marks: null
    property bool shown: visible

    readonly property var service: {
        var settings = viewer && viewer.uiConfig ? viewer.uiConfig.settings : undefined
        return settings && settings.skiPerformance && settings.skiPerformance.url
               ? settings.skiPerformance : null
    }
    // What the person asked for last; the check exists from the first ask on.
    property bool asked: false
    property int askedType: SkiPerformanceCheck.Skicard
    property string askedNumber: ""
    property string askedSeason: ""
    readonly property var check: checks.object
    readonly property var days: check ? check.days : []
    property var day: null
    readonly property var route: day ? day.route : null

    function ask() {
        askedType = ticketType.currentIndex === 1 ? SkiPerformanceCheck.Skipass : SkiPerformanceCheck.Skicard
        askedNumber = number.text.trim()
        askedSeason = season.text.trim()
        day = null
        if (!asked) {
            asked = true
            return
        }
        // The same ticket again: asked afresh, as the rides may have grown.
        check.active = false
        check.active = true
    }
    // Minutes since midnight as the time of day, "hh:mm".
    function timeOfDay(minutes) {
        if (!Figures.known(minutes, -Figures.maxMinutes, Figures.maxMinutes))
            return Figures.unknown
        var whole = ((Math.round(minutes) % 1440) + 1440) % 1440
        var h = Math.floor(whole / 60), m = whole % 60
        return (h < 10 ? "0" : "") + h + ":" + (m < 10 ? "0" : "") + m
    }

    Instantiator {
        id: checks
        active: page.asked && page.service !== null
        delegate: SkiPerformanceCheck {
            viewer: page.viewer
            requestUrl: page.service.url
            type: page.askedType
            userId: page.askedNumber
            seasonId: page.askedSeason
            // The list is made anew for every answer.
            onDaysChanged: page.day = null
        }
    }

    // The chosen day's lifts are marked in the view and flown to, through a
    // highlighter of their own properties: the bold of favourites stays.
    property var marked: null
    ShapeHighlighter {
        id: dayMark
        properties: ["superBold", "highlight"]
    }
    onRouteChanged: {
        dayMark.shapes = null
        marked = route
        if (marked && marked.shapes && marked.shapes.count > 0) {
            if (marks)
                marks.clear()
            dayMark.shapes = marked.shapes
            toDay.stop()
            toDay.target = marked.shapes
            toDay.start()
        }
    }
    onShownChanged: if (!shown) day = null
    FlyTo {
        id: toDay
        viewer: page.viewer
    }

    Label {
        text: qsTr("Skitage") + translator.dynamic
        font.bold: true
    }
    Label {
        objectName: "skiDaysNoService"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: page.service === null
        text: qsTr("Dieser Datensatz nennt keinen Dienst für Skitage.") + translator.dynamic
    }
    GridLayout {
        Layout.fillWidth: true
        columns: 2
        enabled: page.service !== null
        Label { text: qsTr("Ticket") + translator.dynamic }
        ComboBox {
            id: ticketType
            objectName: "skiDaysTicketType"
            Layout.fillWidth: true
            model: [qsTr("Skikarte") + translator.dynamic, qsTr("Skipass") + translator.dynamic]
        }
        Label { text: qsTr("Nummer") + translator.dynamic }
        TextField {
            id: number
            objectName: "skiDaysNumber"
            Layout.fillWidth: true
            placeholderText: (ticketType.currentIndex === 1 ? qsTr("Kassennummer/Seriennummer")
                                                             : qsTr("Kartennummer")) + translator.dynamic
            inputMethodHints: Qt.ImhNoPredictiveText
            onAccepted: if (text.trim() !== "") page.ask()
        }
        Label { text: qsTr("Saison") + translator.dynamic }
        TextField {
            id: season
            objectName: "skiDaysSeason"
            Layout.fillWidth: true
            text: page.service && page.service.season !== undefined ? String(page.service.season) : "322"
        }
    }
    Button {
        objectName: "skiDaysAsk"
        Layout.fillWidth: true
        enabled: page.service !== null && number.text.trim() !== ""
        text: qsTr("Skitage anzeigen") + translator.dynamic
        onClicked: page.ask()
    }
    Label {
        objectName: "skiDaysState"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: text !== ""
        text: (!page.check ? ""
               : page.check.state === SkiPerformanceCheck.Requesting ? qsTr("Die Skitage werden abgefragt …")
               // A check that found nothing out about the ticket says why,
               // instead of that the ticket has no days.
               : page.check.failure === SkiPerformanceCheck.RunsOffline
                 ? qsTr("Die Skitage konnten nicht abgefragt werden: das Programm läuft offline.")
               : page.check.failure === SkiPerformanceCheck.UnsafeAddress
                 ? qsTr("Die Skitage wurden nicht abgefragt: die Adresse des Dienstes ist nicht verschlüsselt (HTTPS), die Ticketnummer bleibt hier.")
               : page.check.state === SkiPerformanceCheck.Failed
                 ? qsTr("Die Skitage konnten nicht abgefragt werden: der Dienst war nicht erreichbar oder antwortete mit einem Fehler.")
               : page.check.failure === SkiPerformanceCheck.UnreadableReply
                 ? qsTr("Die Skitage konnten nicht abgefragt werden: die Antwort des Dienstes war nicht lesbar.")
               : page.check.state === SkiPerformanceCheck.Completed && page.days.length === 0
                 ? qsTr("Für dieses Ticket wurden keine Skitage gefunden.")
               : page.check.state === SkiPerformanceCheck.Completed
                 ? qsTr("Skitage gefunden: %1").arg(page.days.length) : "")
              + translator.dynamic
    }

    // The days by date, in a row that scrolls: only the days in sight are
    // made, however many the ticket has.
    ListView {
        id: dayList
        objectName: "skiDays"
        Layout.fillWidth: true
        Layout.preferredHeight: visible ? dayHeight.implicitHeight : 0
        visible: count > 0
        orientation: ListView.Horizontal
        spacing: 4
        clip: true
        model: page.days
        ScrollBar.horizontal: ScrollBar {}
        delegate: Button {
            objectName: "skiDay_" + index
            text: modelData.datePretty
            highlighted: page.day === modelData
            onClicked: page.day = modelData
        }
        // A button's height, for the row's.
        Button { id: dayHeight; visible: false; text: "0" }
    }

    // Parts without a shape are the descents between the rides.
    readonly property int liftRideCount: {
        if (!route)
            return 0
        var n = 0
        for (var i = 0; i < route.rowCount(); ++i)
            n += route.getShape(i) !== null ? 1 : 0
        return n
    }
    Label {
        objectName: "skiDaySummary"
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        visible: page.route !== null
        text: page.route
              ? qsTr("%1: ab %2 Uhr, %3 Liftfahrten, %4 m bergauf").arg(page.day.datePretty)
                    .arg(Qt.formatTime(page.day.startTime, "hh:mm")).arg(page.liftRideCount)
                    .arg(Figures.whole(page.route.heightUp, 0, Figures.maxClimb)) + translator.dynamic
              : ""
    }

    // The day's parts: lift rides, and descents between them; only the
    // parts in sight are made.
    ListView {
        id: parts
        objectName: "skiDayParts"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: Math.min(contentHeight, 120)
        clip: true
        model: page.route
        ScrollBar.vertical: ScrollBar {}
        delegate: Label {
            objectName: "skiDayPart_" + index
            width: parts.width
            elide: Text.ElideRight
            font.bold: model.shape !== null
            text: qsTr("%1 %2: %3 min, %4 m bis %5 m").arg(page.timeOfDay(model.startTime))
                      .arg(model.shape !== null ? Texts.asWrittenInCheckBox(model.name) : qsTr("Abfahrt"))
                      .arg(Figures.whole(model.duration, 0, Figures.maxMinutes))
                      .arg(Figures.whole(model.startHeight, Figures.minHeight, Figures.maxHeight))
                      .arg(Figures.whole(model.endHeight, Figures.minHeight, Figures.maxHeight)) + translator.dynamic
        }
    }
    HeightProfileView {
        objectName: "skiDayProfile"
        Layout.fillWidth: true
        visible: page.route !== null && page.route.heights.rowCount() > 1
        viewer: page.viewer
        rows: page.route ? page.route.heights : null
        xRole: "time"
    }
}
