// A card: its title first, then its content in the given order.
import QtQuick
import QtQuick.Layouts

Rectangle {
    property alias title: heading.text
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 2 * 16
    implicitHeight: column.implicitHeight + 2 * 16
    radius: 8
    color: "#1F1F1F"

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        Text {
            id: heading
            objectName: "card-title"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "#FFFFFF"
            font.pixelSize: 15
            font.weight: Font.Bold
        }
    }
}
