// The Debug section: detection outlines, letting captures see the app, and saving the insights
// report with the notice of its last result.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsLowerModel
    readonly property var look: panel ? panel.debug : ({})

    title: look.title || ""

    SwitchRow {
        Layout.fillWidth: true
        panel: section.panel
        switchId: "dbg"
        look: section.look.detections || ({})
    }
    SwitchRow {
        Layout.fillWidth: true
        panel: section.panel
        switchId: "capture-visible"
        look: section.look.capture || ({})
    }
    SettingRow {
        Layout.fillWidth: true
        title: section.look.insights ? section.look.insights.title : ""
        description: section.look.insights ? section.look.insights.description : ""
        PillButton {
            objectName: "dump-insights"
            text: section.look.saveText || ""
            onClicked: section.panel.saveInsights()
        }
    }
    Text {
        objectName: "insights-notice"
        Layout.fillWidth: true
        visible: (section.look.notice || "") !== ""
        text: section.look.notice || ""
        textFormat: Text.PlainText  // names a file or a system error
        wrapMode: Text.WordWrap
        color: section.look.noticeColour || "#B3B3B3"
        font.pointSize: 12.5 * 0.75
    }
}
