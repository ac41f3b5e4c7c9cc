// A switch: violet with its knob at the right while on, grey with the knob at the left while
// off. `clicked(shown)` hands back the state it showed.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: toggle

    property bool on: false
    signal clicked(bool shown)

    implicitWidth: 40
    implicitHeight: 22
    Layout.minimumWidth: 40
    Layout.maximumWidth: 40
    Layout.minimumHeight: 22
    Layout.maximumHeight: 22
    radius: height / 2
    color: on ? (mouse.containsMouse ? "#A58DFF" : "#8B6CFF") : (mouse.containsMouse ? "#7A7A7A" : "#4D4D4D")

    Rectangle {
        objectName: "switch-knob"
        width: 16
        height: 16
        radius: 8
        y: 3
        x: toggle.on ? toggle.width - 3 - width : 3
        color: toggle.on ? "#FFFFFF" : "#121212"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.clicked(toggle.on)
    }
}
