// The Language section: System, then every language under its own name.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsLowerModel
    readonly property var look: panel ? panel.language : ({})

    title: look.title || ""

    OptionGroup {
        objectName: "language"
        Layout.fillWidth: true
        options: section.look.options || []
        onChosen: (value) => section.panel.chooseLanguage(value)
    }
}
