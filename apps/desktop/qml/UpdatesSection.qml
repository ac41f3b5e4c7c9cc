// The Updates section: automatic checks, the state line, and the check button, or the install
// button while an update is offered.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsLowerModel
    readonly property var look: panel ? panel.updates : ({})

    title: look.title || ""

    SwitchRow {
        Layout.fillWidth: true
        panel: section.panel
        switchId: "auto-update"
        look: section.look.auto || ({})
    }
    Text {
        objectName: "update-state"
        Layout.fillWidth: true
        text: section.look.stateLine || ""
        textFormat: Text.PlainText  // a failure text comes from outside
        wrapMode: Text.WordWrap
        color: section.look.lineColour || "#B3B3B3"
        font.pointSize: 12.5 * 0.75
    }
    PillButton {
        objectName: "install-update"
        visible: !!section.look.offersInstall
        primary: true
        text: section.look.offersInstall ? section.look.buttonText : ""
        onClicked: section.panel.installUpdate()
    }
    PillButton {
        objectName: "check-update"
        visible: !section.look.offersInstall
        text: section.look.offersInstall ? "" : (section.look.buttonText || "")
        onClicked: section.panel.checkForUpdates()
    }
}
