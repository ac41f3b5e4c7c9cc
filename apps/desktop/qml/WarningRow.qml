// An amber warning icon and a wrapping text beside it.
import QtQuick
import QtQuick.Layouts

RowLayout {
    property alias text: label.text

    Layout.fillWidth: true
    spacing: 10

    Item {
        Layout.alignment: Qt.AlignTop
        implicitWidth: 14
        implicitHeight: 14 + 2

        Icon {
            y: 2
            name: "alert"
            size: 14
            color: "#FFB547"
        }
    }
    Text {
        id: label
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        Layout.minimumWidth: 0
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: "#B3B3B3"
        font.pointSize: 13.5 * 0.75
    }
}
