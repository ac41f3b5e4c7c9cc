// The Detection section. Sensitivity, Scene check and Censor area take no room while the
// nudity check is off.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsPanelModel
    readonly property var look: panel ? panel.detection : ({})
    readonly property bool nudityRows: !!look.nudityRowsShown

    title: look.title || ""

    SwitchRow {
        Layout.fillWidth: true
        panel: section.panel
        switchId: "nudity"
        look: section.look.nudity || ({})
    }
    LabelledControl {
        Layout.fillWidth: true
        title: section.look.model ? section.look.model.title : ""
        description: section.look.model ? section.look.model.description : ""
        OptionGroup {
            objectName: "model"
            Layout.fillWidth: true
            options: section.look.model ? section.look.model.options : []
            onChosen: (value) => section.panel.selectOption("model", value)
        }
    }
    LabelledControl {
        objectName: "row-sensitivity"
        Layout.fillWidth: true
        visible: section.nudityRows
        title: section.look.sensitivity ? section.look.sensitivity.title : ""
        description: section.look.sensitivity ? section.look.sensitivity.description : ""
        SliderRow {
            Layout.fillWidth: true
            panel: section.panel
            kind: 0
        }
    }
    SwitchRow {
        Layout.fillWidth: true
        panel: section.panel
        switchId: "sbs"
        look: section.look.sbs || ({})
    }
    SwitchRow {
        objectName: "row-scene"
        Layout.fillWidth: true
        visible: section.nudityRows
        panel: section.panel
        switchId: "scene"
        look: section.look.scene || ({})
    }
    LabelledControl {
        Layout.fillWidth: true
        title: section.look.hold ? section.look.hold.title : ""
        description: section.look.hold ? section.look.hold.description : ""
        SliderRow {
            Layout.fillWidth: true
            panel: section.panel
            kind: 2
        }
    }
    LabelledControl {
        objectName: "row-censor-area"
        Layout.fillWidth: true
        visible: section.nudityRows
        title: section.look.censorArea ? section.look.censorArea.title : ""
        description: section.look.censorArea ? section.look.censorArea.description : ""
        SliderRow {
            Layout.fillWidth: true
            panel: section.panel
            kind: 3
        }
    }
}
