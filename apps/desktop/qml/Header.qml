// The header row: the brand at the left, the update badge and the version at the right.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: header

    property string versionText: ""
    property var model: null  // MainWindowModel
    readonly property var badge: model ? model.updateBadge : ({})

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

        Rectangle {
            objectName: "update-badge"
            visible: !!header.badge.shown
            Layout.rightMargin: 10
            implicitWidth: badgeRow.implicitWidth + 2 * 12
            implicitHeight: 26
            radius: height / 2
            color: (header.badge.clickable && badgeMouse.containsMouse ? header.badge.hoverBackground
                                                                      : header.badge.background) || "transparent"

            RowLayout {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 6
                Icon {
                    name: "sparkles"
                    size: 13
                    color: header.badge.colour || "#FFFFFF"
                }
                Text {
                    objectName: "update-badge-text"
                    text: header.badge.text || ""
                    textFormat: Text.PlainText
                    color: header.badge.colour || "#FFFFFF"
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
            }
            MouseArea {
                id: badgeMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: header.badge.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: header.model.installUpdate()
            }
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
