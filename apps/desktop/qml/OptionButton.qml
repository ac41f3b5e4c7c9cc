// One option of an option group: a pill, white while selected. The caller gives the element id
// as objectName and acts on `clicked`.
import QtQuick

Rectangle {
    id: button

    property alias text: label.text
    property bool selected: false
    signal clicked()

    implicitWidth: label.implicitWidth + 2 * 14
    implicitHeight: 32
    radius: height / 2
    color: selected ? "#FFFFFF" : (mouse.containsMouse ? "#333333" : "#2A2A2A")

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: button.selected ? "#000000" : "#FFFFFF"
        font.pixelSize: 13
        font.weight: Font.Medium
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
