// The Hotkeys section: blackout, protection and the delay's discard/rebuild, then a hint.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsLowerModel
    readonly property var look: panel ? panel.hotkeys : ({})

    title: look.title || ""

    Repeater {
        model: (section.look.rows || []).length
        delegate: HotkeyRow {
            required property int index
            Layout.fillWidth: true
            panel: section.panel
            look: section.look.rows[index] || ({})
        }
    }
    Text {
        Layout.fillWidth: true
        text: section.look.hint || ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: "#7A7A7A"
        font.pixelSize: 11
    }
}
