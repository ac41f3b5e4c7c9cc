// The Personal info section: the text-check switch and, while it is on, the kinds of text, the
// watched terms as chips and the input that adds one.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsPanelModel
    readonly property var look: panel ? panel.personalInfo : ({})
    readonly property var terms: look.terms || []

    title: look.title || ""

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 14

        SwitchRow {
            Layout.fillWidth: true
            panel: section.panel
            switchId: "text-guard"
            look: section.look.guard || ({})
        }
        SwitchRow {
            Layout.fillWidth: true
            visible: !!section.look.detailsShown
            panel: section.panel
            switchId: "text-system"
            look: section.look.system || ({})
        }
        SwitchRow {
            Layout.fillWidth: true
            visible: !!section.look.detailsShown
            panel: section.panel
            switchId: "text-email"
            look: section.look.email || ({})
        }
        SwitchRow {
            Layout.fillWidth: true
            visible: !!section.look.detailsShown
            panel: section.panel
            switchId: "text-phone"
            look: section.look.phone || ({})
        }
        LabelledControl {
            objectName: "your-words"
            Layout.fillWidth: true
            visible: !!section.look.detailsShown
            title: section.look.words ? section.look.words.title : ""
            description: section.look.words ? section.look.words.description : ""

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                Flow {
                    objectName: "term-chips"
                    Layout.fillWidth: true
                    spacing: 6

                    Repeater {
                        model: section.terms.length
                        delegate: Rectangle {
                            required property int index
                            objectName: "term-" + index
                            implicitWidth: chip.implicitWidth + 12 + 8
                            implicitHeight: 28
                            radius: height / 2
                            color: "#2A2A2A"

                            RowLayout {
                                id: chip
                                anchors.fill: parent
                                anchors.leftMargin: 12
                                anchors.rightMargin: 8
                                spacing: 6

                                Text {
                                    objectName: "term-text"
                                    text: section.terms[index] || ""
                                    textFormat: Text.PlainText
                                    color: "#FFFFFF"
                                    font.pointSize: 12.5 * 0.75
                                }
                                Text {
                                    objectName: "term-x-" + index
                                    leftPadding: 4
                                    rightPadding: 4
                                    text: "×"
                                    textFormat: Text.PlainText
                                    color: removeMouse.containsMouse ? "#FFFFFF" : "#B3B3B3"
                                    font.pointSize: 12.5 * 0.75

                                    MouseArea {
                                        id: removeMouse
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: section.panel.removeTerm(index)
                                    }
                                }
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Rectangle {
                        id: input
                        objectName: "term-input"
                        readonly property bool editing: !!section.look.editing
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        implicitHeight: 34
                        clip: true
                        radius: 8
                        color: "#2A2A2A"
                        border.width: 1
                        border.color: editing ? "#8B6CFF" : "#2A2A2A"

                        // Placeholder: cut at the right end.
                        Text {
                            objectName: "term-placeholder"
                            visible: !input.editing
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: section.look.placeholder || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: "#7A7A7A"
                            font.pixelSize: 13
                        }
                        // Typed text and the caret sit at the right end; a long text keeps its
                        // end and the caret in view and loses its start.
                        Text {
                            objectName: "term-typed"
                            visible: input.editing
                            x: input.width - 12 - implicitWidth
                            anchors.verticalCenter: parent.verticalCenter
                            text: section.look.inputText || ""
                            textFormat: Text.PlainText
                            color: "#FFFFFF"
                            font.pixelSize: 13
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.IBeamCursor
                            onClicked: section.panel.clickTermInput()
                        }
                    }
                    PillButton {
                        objectName: "term-add"
                        text: section.look.add || ""
                        onClicked: section.panel.clickTermAdd()
                    }
                }
            }
        }
    }
}
