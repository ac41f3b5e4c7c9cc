// One of the status strip's action buttons: icon, label over its state line, and the hotkey's
// keycap when it has one. `look` is one entry of the strip's buttons.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: button

    property var look: ({})
    readonly property bool active: !!look.active
    readonly property string keycap: look.keycap || ""
    signal clicked()

    implicitWidth: row.implicitWidth + 14 + (keycap !== "" ? 10 : 16)
    implicitHeight: 46
    radius: 10
    color: active ? look.activeTint : (mouse.containsMouse ? "#2A2A2A" : "#1F1F1F")

    RowLayout {
        id: row
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Icon {
            name: button.look.icon || ""
            size: 18
            color: button.active ? button.look.activeColour : "#B3B3B3"
        }
        ColumnLayout {
            spacing: 0
            Text {
                objectName: "button-label"
                text: button.look.label || ""
                textFormat: Text.PlainText
                color: "#FFFFFF"
                font.pointSize: 13.5 * 0.75
                font.weight: Font.Bold
            }
            Text {
                objectName: "button-state"
                text: button.look.stateLine || ""
                textFormat: Text.PlainText
                color: button.active ? button.look.activeColour : "#7A7A7A"
                font.pixelSize: 11
                font.weight: Font.Medium
            }
        }
        Keycap {
            objectName: "button-keycap"
            visible: button.keycap !== ""
            text: button.keycap
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
