// The status strip: the protection state, the stream actions and four live figures. Everything
// shown comes from `model` (MainWindowModel); clicks hand back the state the button showed.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: strip

    property var model: null
    readonly property var look: model ? model.strip : ({})
    readonly property var buttons: look.buttons || []
    readonly property var pills: look.pills || []

    radius: 10
    color: "#121212"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.minimumWidth: 0
            spacing: 12

            Rectangle {
                objectName: "strip-badge"
                implicitWidth: 48
                implicitHeight: 48
                radius: 10
                color: strip.look.badge || "#1F1F1F"
                Icon {
                    anchors.centerIn: parent
                    name: strip.look.icon || ""
                    size: 22
                    color: strip.look.accent || "#B3B3B3"
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                spacing: 2
                Text {
                    objectName: "strip-title"
                    text: strip.look.title || ""
                    textFormat: Text.PlainText
                    color: strip.look.accent || "#B3B3B3"
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "strip-hint"
                    Layout.fillWidth: true
                    text: strip.look.hint || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "#B3B3B3"
                    font.pixelSize: 12
                }
            }
        }

        RowLayout {
            spacing: 10
            ActionButton {
                objectName: "btn-protection"
                look: strip.buttons[0] || ({})
                onClicked: strip.model.toggleProtection(active)
            }
            ActionButton {
                objectName: "btn-blackout"
                look: strip.buttons[1] || ({})
                onClicked: strip.model.toggleBlackout(active)
            }
            ActionButton {
                objectName: "btn-dump"
                visible: strip.buttons.length > 2
                look: strip.buttons[2] || ({})
                onClicked: strip.model.dumpDelay()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.minimumWidth: 0
            spacing: 18
            Item {
                Layout.fillWidth: true
            }
            Repeater {
                model: 4
                delegate: StatusPill {
                    required property int index
                    readonly property var pill: strip.pills[index] || ({})
                    objectName: "pill-" + index
                    label: pill.label || ""
                    value: pill.value || ""
                    valueColor: pill.colour || "#FFFFFF"
                }
            }
        }
    }
}
