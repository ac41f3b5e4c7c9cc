// The Discord section; the panel leaves it out (no empty slot) without a Discord application id.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsLowerModel
    readonly property var look: panel ? panel.discord : ({})

    visible: look.title !== undefined
    title: look.title || ""

    SwitchRow {
        Layout.fillWidth: true
        panel: section.panel
        switchId: "discord"
        look: section.look.row || ({})
    }
}
