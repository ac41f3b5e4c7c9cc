// A slider row: the track (rail, fill and a knob that shows while hovered) and the value text.
// The track reports its laid-out bounds to the panel; a left press on it starts a drag, which
// the root element's pointer listeners follow.
import QtQuick
import QtQuick.Layouts

RowLayout {
    id: row

    property var panel: null  // SettingsPanelModel
    property int kind: 0      // SliderKind value
    readonly property var look: panel ? (panel.sliders[kind] || ({})) : ({})
    readonly property real position: Math.max(0, Math.min(1, look.position || 0))

    spacing: 12

    Item {
        id: track
        objectName: row.look.id || ""
        Layout.fillWidth: true
        implicitHeight: 18

        function report() {
            if (!row.panel) return
            const at = track.mapToItem(null, 0, 0)
            row.panel.setSliderBounds(row.kind, at.x, at.y, track.width, track.height)
        }
        onWidthChanged: report()
        onHeightChanged: report()
        onXChanged: report()
        Component.onCompleted: report()

        HoverHandler {
            id: hover
            cursorShape: Qt.PointingHandCursor
        }
        Rectangle {
            objectName: "slider-rail"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 4
            radius: 2
            color: "#4D4D4D"

            Rectangle {
                objectName: "slider-fill"
                height: parent.height
                width: parent.width * row.position
                radius: 2
                color: hover.hovered ? "#8B6CFF" : "#FFFFFF"
            }
        }
        SliderKnob {
            objectName: "slider-knob"
            x: track.width * row.position - 6
            anchors.verticalCenter: parent.verticalCenter
            opacity: hover.hovered ? 1 : 0
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            preventStealing: true
            onPressed: (mouse) => {
                track.report()
                row.panel.pressSlider(row.kind, track.mapToItem(null, mouse.x, mouse.y).x)
            }
        }
    }
    Text {
        objectName: "slider-value"
        Layout.preferredWidth: 44
        Layout.minimumWidth: 44
        horizontalAlignment: Text.AlignRight
        text: row.look.valueText || ""
        textFormat: Text.PlainText
        color: "#B3B3B3"
        font.pixelSize: 12
    }
}
