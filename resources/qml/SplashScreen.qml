import QtQuick 2.15
import QtQuick.Controls 2.15

// Shown while a dataset's engine starts: its load-screen picture, the
// splash picture and the start-up's progress. hide() fades it out; hidden()
// follows, upon which the viewer releases it.
Rectangle {
    objectName: "splashScreen"
    id: splash
    color: "#1f3b4d"

    property url loadscreenSource
    property url imageSource
    property real progress: 0
    property string progressText

    signal hidden()

    function hide() {
        fadeOut.start()
        hideTimer.start()
    }

    Image {
        anchors.fill: parent
        source: splash.loadscreenSource
        fillMode: Image.PreserveAspectCrop
        visible: status === Image.Ready
    }

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 12
        width: Math.min(splash.width * 0.6, 480)

        Image {
            x: (column.width - width) / 2
            source: splash.imageSource
            visible: status === Image.Ready
        }
        Label {
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            text: splash.progressText
            color: "white"
        }
        ProgressBar {
            width: column.width
            from: 0
            to: 1
            value: splash.progress
        }
    }

    NumberAnimation {
        id: fadeOut
        target: splash
        property: "opacity"
        to: 0
        duration: 300
    }

    // The fade's end by the clock: an animation only advances while the
    // window draws frames.
    Timer {
        id: hideTimer
        interval: 350
        onTriggered: splash.hidden()
    }
}
