// A small label over a value; at least 64 wide, wider when the value needs it.
import QtQuick
import QtQuick.Layouts

Item {
    property alias label: labelText.text
    property alias value: valueText.text
    property color valueColor: "#FFFFFF"

    implicitWidth: Math.max(64, labelText.implicitWidth, valueText.implicitWidth)
    implicitHeight: column.implicitHeight
    Layout.minimumWidth: 64

    Column {
        id: column
        spacing: 2

        Text {
            id: labelText
            objectName: "pill-label"
            textFormat: Text.PlainText
            color: "#7A7A7A"
            font.pixelSize: 11
            font.weight: Font.Medium
        }
        Text {
            id: valueText
            objectName: "pill-value"
            textFormat: Text.PlainText
            color: valueColor
            font.pixelSize: 14
            font.weight: Font.Bold
        }
    }
}
