// A small key-shaped label.
import QtQuick

Rectangle {
    property alias text: label.text

    implicitWidth: label.implicitWidth + 2 * 7
    implicitHeight: label.implicitHeight + 2 * 3
    radius: 5
    color: "#2A2A2A"

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: "#B3B3B3"
        font.pointSize: 11.5 * 0.75  // px at the 96 dpi of logical pixels
        font.weight: Font.Medium
    }
}
