// The Categories section: one switch per offered label.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsPanelModel
    readonly property var look: panel ? panel.categories : ({})
    readonly property var toggles: look.toggles || []

    title: look.title || ""

    Repeater {
        model: section.toggles.length
        delegate: SettingRow {
            id: categoryRow
            required property int index
            readonly property var toggle: section.toggles[index] || ({})
            Layout.fillWidth: true
            title: toggle.title || ""

            ToggleSwitch {
                objectName: categoryRow.toggle.id || ""
                on: !!categoryRow.toggle.on
                onClicked: (shown) => section.panel.toggleLabel(categoryRow.toggle.label, shown)
            }
        }
    }
}
