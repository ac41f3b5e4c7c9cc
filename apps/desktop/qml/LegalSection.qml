// The Legal section: the disclaimer, the four legal links and the version footer.
import QtQuick
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null  // SettingsLowerModel
    readonly property var look: panel ? panel.legal : ({})

    title: look.title || ""

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        Text {
            Layout.fillWidth: true
            text: section.look.disclaimer || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: "#B3B3B3"
            font.pixelSize: 12
        }
        // 16 between links on a line and 8 between lines: Flow has one spacing, so each link
        // carries the gaps after it as room of its own.
        Flow {
            Layout.fillWidth: true
            spacing: 0

            Repeater {
                model: (section.look.links || []).length
                delegate: Item {
                    id: slot
                    required property int index
                    readonly property var entry: section.look.links[index] || ({})
                    width: link.implicitWidth + 16
                    height: link.implicitHeight + 8

                    Link {
                        id: link
                        objectName: slot.entry.id || ""
                        text: slot.entry.label || ""
                        address: slot.entry.url || ""
                    }
                }
            }
        }
        Text {
            objectName: "legal-footer"
            Layout.fillWidth: true
            Layout.topMargin: -8  // the last line of links already ends with its 8
            text: section.look.footer || ""
            textFormat: Text.PlainText
            color: "#7A7A7A"
            font.pointSize: 11.5 * 0.75
        }
    }
}
