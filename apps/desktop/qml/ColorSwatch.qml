// A censor-colour swatch: a circle in its colour, ringed white while it is the censor colour.
// `clicked(rgb)` hands back the colour it showed as 0xRRGGBB.
import QtQuick

Rectangle {
    id: swatch

    property var look: ({})  // {id, colour, rgb, selected}
    signal clicked(int rgb)

    objectName: look.id || ""
    implicitWidth: 26
    implicitHeight: 26
    radius: 13
    color: look.colour || "transparent"
    border.width: 2
    border.color: look.selected ? "#FFFFFF" : "transparent"

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: swatch.clicked(swatch.look.rgb)
    }
}
