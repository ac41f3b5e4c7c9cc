// A clickable text that opens its address in the default web browser. The caller gives the
// element id as objectName.
import QtQuick

Text {
    id: link

    property string address: ""

    textFormat: Text.PlainText
    color: "#8B6CFF"
    font.pixelSize: 13
    font.weight: Font.Medium
    font.underline: hover.hovered

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: Qt.openUrlExternally(link.address)
    }
}
