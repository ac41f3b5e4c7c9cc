// A setting: its title and optional description at the left, its control at the right end.
// A description left undefined is left out; an empty one still takes its line.
import QtQuick
import QtQuick.Layouts

RowLayout {
    property string title: ""
    property var description: undefined
    default property alias control: slot.data

    spacing: 14
    Layout.minimumHeight: 30

    ColumnLayout {
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 2

        Text {
            objectName: "setting-title"
            Layout.fillWidth: true
            text: title
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "#FFFFFF"
            font.pointSize: 13.5 * 0.75
            font.weight: Font.Medium
        }
        Text {
            objectName: "setting-description"
            Layout.fillWidth: true
            visible: description !== undefined
            text: description === undefined ? "" : description
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "#B3B3B3"
            font.pixelSize: 12
        }
    }

    Item {
        id: slot
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
