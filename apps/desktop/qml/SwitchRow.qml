// A setting row whose control is a switch of the panel; a click hands the panel the state the
// switch showed.
import QtQuick

SettingRow {
    id: row

    property var panel: null  // SettingsPanelModel
    property string switchId: ""
    property var look: ({})  // {title, description, on}

    title: look.title || ""
    description: look.description

    ToggleSwitch {
        objectName: row.switchId
        on: !!row.look.on
        onClicked: (shown) => row.panel.toggle(row.switchId, shown)
    }
}
