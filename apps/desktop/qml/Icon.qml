// An embedded icon ("icons/<name>.svg") at size x size, drawn in one colour.
import QtQuick
import QtQuick.Window

Image {
    property string name: ""
    property real size: 16
    property color color: "#FFFFFF"

    width: size
    height: size
    sourceSize: Qt.size(size * Screen.devicePixelRatio, size * Screen.devicePixelRatio)
    fillMode: Image.PreserveAspectFit
    smooth: true
    // The provider paints the strokes in the opaque colour; its alpha is the item's opacity.
    source: name === "" ? "" : "image://assets/icons/" + name + ".svg?color="
                                + encodeURIComponent(Qt.rgba(color.r, color.g, color.b, 1).toString())
    opacity: color.a
}
