// The Output section: resolution, frame rate, live preview, output window, virtual camera,
// stream delay with its hint, and the camera set-up card.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsPanelModel
    readonly property var look: panel ? panel.output : ({})
    readonly property var card: look.cameraCard || ({})

    title: look.title || ""

    LabelledControl {
        Layout.fillWidth: true
        title: section.look.resolution ? section.look.resolution.title : ""
        OptionGroup {
            objectName: "res"
            Layout.fillWidth: true
            options: section.look.res || []
            onChosen: (value) => section.panel.selectOption("res", value)
        }
    }
    LabelledControl {
        Layout.fillWidth: true
        title: section.look.frameRate ? section.look.frameRate.title : ""
        OptionGroup {
            objectName: "fps"
            Layout.fillWidth: true
            options: section.look.fps || []
            onChosen: (value) => section.panel.selectOption("fps", value)
        }
    }
    SwitchRow {
        Layout.fillWidth: true
        panel: section.panel
        switchId: "show-preview"
        look: section.look.preview || ({})
    }
    SettingRow {
        Layout.fillWidth: true
        title: section.look.output ? section.look.output.title : ""
        description: section.look.output ? section.look.output.description : ""
        PillButton {
            objectName: "projector"
            text: section.look.output ? section.look.output.button : ""
            onClicked: section.panel.toggleOutputWindow()
        }
    }
    SwitchRow {
        Layout.fillWidth: true
        panel: section.panel
        switchId: "vcam"
        look: section.look.vcam || ({})
    }
    LabelledControl {
        Layout.fillWidth: true
        title: section.look.delay ? section.look.delay.title : ""
        description: section.look.delay ? section.look.delay.description : ""
        SliderRow {
            Layout.fillWidth: true
            panel: section.panel
            kind: 4
        }
    }
    Text {
        objectName: "delay-hint"
        Layout.fillWidth: true
        visible: text !== ""
        text: section.look.delayHint || ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: "#7A7A7A"
        font.pointSize: 11.5 * 0.75
    }
    Rectangle {
        objectName: "camera-card"
        Layout.fillWidth: true
        visible: !!section.card.shown
        implicitHeight: cardColumn.implicitHeight + 2 * 14
        radius: 8
        color: "#2A2A2A"

        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12

            Text {
                Layout.fillWidth: true
                text: section.card.text || ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: "#B3B3B3"
                font.pointSize: 12.5 * 0.75
            }
            PillButton {
                objectName: "install-vcam"
                primary: true
                text: section.card.button || ""
                onClicked: section.panel.installCamera()
            }
            Text {
                objectName: "camera-message"
                Layout.fillWidth: true
                visible: text !== ""
                text: section.card.message || ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: section.card.messageColour || "#FFB547"
                font.pixelSize: 11
            }
        }
    }
}
