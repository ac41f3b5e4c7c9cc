// One hotkey: its label, and the key chip that shows the binding, or the recording cap while
// this slot is being recorded. A click on the chip starts or stops recording this slot and
// gives the window the keyboard, so the keys pressed next reach the main view.
import QtQuick
import QtQuick.Layouts

SettingRow {
    id: row

    property var panel: null  // SettingsLowerModel
    property var look: ({})   // {action, chipId, label, recording, chipText}

    title: look.label || ""

    Item {
        objectName: row.look.chipId || ""
        implicitWidth: row.look.recording ? cap.implicitWidth : keycap.implicitWidth
        implicitHeight: row.look.recording ? cap.implicitHeight : keycap.implicitHeight

        Keycap {
            id: keycap
            objectName: (row.look.chipId || "") + "-keycap"
            visible: !row.look.recording
            text: row.look.recording ? "" : (row.look.chipText || "")
        }
        Rectangle {
            id: cap
            objectName: (row.look.chipId || "") + "-cap"
            visible: !!row.look.recording
            implicitWidth: capText.implicitWidth + 2 * 7
            implicitHeight: capText.implicitHeight + 2 * 3
            radius: 5
            color: Qt.rgba(0x8B / 255, 0x6C / 255, 1, 0.18)

            Text {
                id: capText
                objectName: (row.look.chipId || "") + "-cap-text"
                anchors.centerIn: parent
                text: row.look.recording ? (row.look.chipText || "") : ""
                textFormat: Text.PlainText
                color: "#A58DFF"
                font.pointSize: 11.5 * 0.75
                font.weight: Font.Medium
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                row.panel.clickHotkey(row.look.action)
                if (row.Window.window) row.Window.window.requestActivate()
            }
        }
    }
}
