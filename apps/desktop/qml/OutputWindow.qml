// The output window: only the censored picture, on black, for screen sharing.
import QtQuick
import QtQuick.Window

Window {
    id: output

    property var projector: null

    color: "#000000"

    Rectangle {
        anchors.fill: parent
        color: "#000000"

        Preview {
            objectName: "output-preview"
            anchors.fill: parent
            model: output.projector ? output.projector.preview : null
        }
    }
}
