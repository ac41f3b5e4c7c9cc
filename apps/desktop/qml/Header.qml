// The header row: the brand at the left, the version at the right.
import QtQuick
import QtQuick.Layouts

Rectangle {
    property string versionText: ""

    color: "#000000"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 14
        spacing: 0

        RowLayout {
            spacing: 8

            Image {
                objectName: "brand-mark"
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                sourceSize: Qt.size(22 * Screen.devicePixelRatio, 22 * Screen.devicePixelRatio)
                source: "image://assets/brand/mark.svg"
            }

            Text {
                text: "Veilcaster"
                textFormat: Text.PlainText
                color: "#FFFFFF"
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }

        Item {
            Layout.fillWidth: true
        }

        Text {
            objectName: "version"
            text: versionText
            textFormat: Text.PlainText
            color: "#7A7A7A"
            font.pixelSize: 12
        }
    }
}
