// The preview panel's heading: "LIVE PREVIEW", the source's name and the info line.
// `heading` is the MainWindowModel's previewHeading.
import QtQuick
import QtQuick.Layouts

Item {
    id: root

    property var heading: ({})

    implicitHeight: column.implicitHeight + 24 + 18

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 6

        Text {
            text: root.heading.label || ""
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.pixelSize: 12
            font.weight: Font.Bold
        }
        Text {
            objectName: "preview-source-name"
            Layout.fillWidth: true
            text: root.heading.name || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: "#FFFFFF"
            font.pixelSize: 34
            font.weight: Font.ExtraBold
        }
        Text {
            objectName: "preview-info"
            Layout.fillWidth: true
            text: root.heading.info || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "#B3B3B3"
            font.pixelSize: 13
        }
    }
}
