// A column of banners in the order the view gives them: [{text, textColor, background}].
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: banners

    property var entries: []
    property string namePrefix: "banner-"  // each banner's objectName is this and its index

    spacing: 10
    visible: entries.length > 0

    Repeater {
        model: banners.entries.length
        delegate: Rectangle {
            required property int index
            readonly property var entry: banners.entries[index] || ({})
            objectName: banners.namePrefix + index
            Layout.fillWidth: true
            implicitHeight: label.implicitHeight + 2 * 12
            radius: 8
            color: entry.background || "transparent"

            Text {
                id: label
                objectName: "banner-text"
                anchors.fill: parent
                anchors.margins: 12
                text: parent.entry.text || ""
                textFormat: Text.PlainText  // error texts come from outside
                wrapMode: Text.WordWrap
                color: parent.entry.textColor || "#FFB547"
                font.pointSize: 12.5 * 0.75
            }
        }
    }
}
