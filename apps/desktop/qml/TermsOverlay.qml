// The first-run terms card over the whole window, until the terms are accepted. It takes every
// pointer event, so nothing beneath it reacts. `model` is the MainWindowModel.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: overlay

    property var model: null
    readonly property var look: model ? model.terms : ({})
    readonly property var warnings: look.warnings || []

    visible: !!look.shown
    color: "#B8000000"

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: (wheel) => { wheel.accepted = true }
    }

    Rectangle {
        objectName: "terms-card"
        anchors.centerIn: parent
        width: 460
        height: content.implicitHeight + 2 * 24
        radius: 12
        color: "#121212"

        ColumnLayout {
            id: content
            x: 24
            y: 24
            width: parent.width - 2 * 24
            spacing: 14

            Text {
                Layout.fillWidth: true
                text: overlay.look.heading || ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: "#FFFFFF"
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            WarningRow { text: overlay.warnings[0] || "" }
            WarningRow { text: overlay.warnings[1] || "" }
            WarningRow { text: overlay.warnings[2] || "" }
            Text {
                Layout.fillWidth: true
                text: overlay.look.consent || ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: "#B3B3B3"
                font.pointSize: 12.5 * 0.75
            }
            Row {
                spacing: 16
                Link {
                    objectName: "terms-link"
                    text: overlay.look.termsLabel || ""
                    address: overlay.look.termsUrl || ""
                }
                Link {
                    objectName: "privacy-link"
                    text: overlay.look.privacyLabel || ""
                    address: overlay.look.privacyUrl || ""
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                spacing: 10
                Item {
                    Layout.fillWidth: true
                }
                PillButton {
                    objectName: "terms-quit"
                    text: overlay.look.quit || ""
                    onClicked: shell.quit()
                }
                PillButton {
                    objectName: "terms-accept"
                    primary: true
                    text: overlay.look.accept || ""
                    onClicked: overlay.model.acceptTerms()
                }
            }
        }
    }
}
