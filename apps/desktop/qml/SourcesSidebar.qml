// The sources sidebar: title with the refresh button, the tab row and the list of the chosen
// tab's sources. Everything shown comes from `model` (MainWindowModel).
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: sidebar

    property var model: null
    readonly property var look: model ? model.sidebar : ({})
    readonly property var tabs: look.tabs || []

    radius: 10
    color: "#121212"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 10
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                spacing: 0

                RowLayout {
                    spacing: 10
                    Icon {
                        name: "video"
                        size: 20
                        color: "#B3B3B3"
                    }
                    Text {
                        text: sidebar.look.title || ""
                        textFormat: Text.PlainText
                        color: "#FFFFFF"
                        font.pixelSize: 16
                        font.weight: Font.Bold
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Rectangle {
                    objectName: "refresh-sources"
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    color: refreshMouse.containsMouse ? "#2A2A2A" : "transparent"

                    Icon {
                        objectName: "refresh-icon"
                        anchors.centerIn: parent
                        name: "refresh"
                        size: 16
                        color: sidebar.look.refreshColour || "#B3B3B3"
                    }
                    MouseArea {
                        id: refreshMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sidebar.model.refreshSources()
                    }
                }
            }

            // Three fixed buttons, so a redraw keeps them (and their hover state).
            Flow {
                objectName: "source-tab"
                Layout.fillWidth: true
                spacing: 8

                Repeater {
                    model: 3
                    delegate: OptionButton {
                        required property int index
                        readonly property var tab: sidebar.tabs[index] || ({})
                        objectName: "source-tab-opt-" + index
                        text: tab.text || ""
                        selected: !!tab.selected
                        onClicked: sidebar.model.selectTab(tab.value)
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "source-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 0
            Layout.minimumHeight: 0
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 10
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.model ? sidebar.model.sources : null

            delegate: Rectangle {
                id: entry
                required property int index
                required property string name
                required property string detail
                required property string icon
                required property bool selected

                objectName: "source-" + index
                width: ListView.view.width
                implicitHeight: row.implicitHeight + 2 * 8
                radius: 6
                color: selected ? "#2A2A2A" : (entryMouse.containsMouse ? "#1F1F1F" : "transparent")

                RowLayout {
                    id: row
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 12

                    Rectangle {
                        implicitWidth: 48
                        implicitHeight: 48
                        radius: 6
                        color: entry.selected ? "#8B6CFF" : "#333333"
                        Icon {
                            anchors.centerIn: parent
                            name: entry.icon
                            size: 20
                            color: entry.selected ? "#FFFFFF" : "#B3B3B3"
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        spacing: 3

                        Text {
                            objectName: "source-name"
                            Layout.fillWidth: true
                            text: entry.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: entry.selected ? "#A58DFF" : "#FFFFFF"
                            font.pointSize: 14.5 * 0.75
                            font.weight: Font.Medium
                        }
                        Text {
                            Layout.fillWidth: true
                            text: entry.detail
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: "#B3B3B3"
                            font.pointSize: 12.5 * 0.75
                        }
                    }
                }
                MouseArea {
                    id: entryMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sidebar.model.pickSource(entry.index)
                }
            }

            Text {
                objectName: "source-list-empty"
                visible: text !== ""
                width: list.width
                padding: 12
                text: sidebar.look.emptyText || ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: "#B3B3B3"
                font.pixelSize: 13
            }
        }
    }
}
