// A pill button: the outlined form, or the violet primary form.
import QtQuick

Rectangle {
    id: button

    property alias text: label.text
    property bool primary: false
    signal clicked()

    implicitWidth: label.implicitWidth + 2 * 18
    implicitHeight: 34
    radius: height / 2
    color: primary ? (mouse.containsMouse ? "#A58DFF" : "#8B6CFF") : "transparent"
    border.width: primary ? 0 : 1
    border.color: mouse.containsMouse ? "#FFFFFF" : "#7A7A7A"

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: "#FFFFFF"
        font.pointSize: 13.5 * 0.75
        font.weight: Font.Bold
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
