// A control with its title, and its description when there is one, above it.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    property string title: ""
    property string description: ""
    default property alias control: slot.data

    spacing: 6

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2

        Text {
            objectName: "control-title"
            Layout.fillWidth: true
            text: title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "#FFFFFF"
            font.pointSize: 13.5 * 0.75
            font.weight: Font.Medium
        }
        Text {
            objectName: "control-description"
            Layout.fillWidth: true
            visible: description !== ""
            text: description
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "#B3B3B3"
            font.pixelSize: 12
        }
    }

    // The control fills the width when it asks to (Layout.fillWidth).
    ColumnLayout {
        id: slot
        Layout.fillWidth: true
        spacing: 0
    }
}
