// A preview of the output: a black box of the output's aspect, centred, holding the picture,
// or one of the explanation panels, and the censor regions as outlined boxes. Everything it
// shows comes from `model` (a Preview).
import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Veilcaster 1.0

Item {
    id: root

    property var model: null
    readonly property bool projector: model ? model.projector : false
    readonly property var panel: model ? model.panel : ({})

    function measure() {
        if (model) model.set_viewport(width, height)
    }
    onWidthChanged: measure()
    onHeightChanged: measure()
    onModelChanged: measure()

    Item {
        id: frame
        objectName: "picture-box"
        anchors.centerIn: parent
        width: root.model ? root.model.boxWidth : 1
        height: root.model ? root.model.boxHeight : 1

        // Two soft shadows; a negative spread is a source smaller than the box.
        Repeater {
            // Shader effects need a GPU scene graph; the software one draws without them.
            model: root.projector || GraphicsInfo.api === GraphicsInfo.Software
                   ? [] : [{ y: 10, blur: 15, spread: 3 }, { y: 4, blur: 6, spread: 4 }]
            delegate: Item {
                required property var modelData
                anchors.fill: parent
                Rectangle {
                    id: caster
                    anchors.fill: parent
                    anchors.margins: modelData.spread
                    radius: 8
                    color: "#000000"
                    visible: false
                }
                DropShadow {
                    anchors.fill: caster
                    source: caster
                    transparentBorder: true
                    verticalOffset: modelData.y
                    radius: modelData.blur
                    samples: 2 * modelData.blur + 1
                    color: "#1A000000"
                }
            }
        }

        Rectangle {
            id: box
            anchors.fill: parent
            color: "#000000"
            radius: root.projector ? 0 : 8
            // The content is cut to the rounded corners.
            layer.enabled: !root.projector && GraphicsInfo.api !== GraphicsInfo.Software
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: box.width
                    height: box.height
                    radius: 8
                }
            }

            PreviewImage {
                objectName: "preview-picture"
                anchors.fill: parent
                preview: root.model
            }

            Rectangle {
                objectName: "preview-panel-box"
                anchors.fill: parent
                visible: root.panel.title !== undefined
                color: "#1F1F1F"

                ColumnLayout {
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 2 * (root.panel.padding || 0))
                    spacing: 10

                    Icon {
                        Layout.alignment: Qt.AlignHCenter
                        name: root.panel.icon || ""
                        size: root.panel.iconSize || 0
                        color: "#7A7A7A"
                    }
                    Text {
                        objectName: "preview-panel-title"
                        Layout.alignment: Qt.AlignHCenter
                        text: root.panel.title || ""
                        textFormat: Text.PlainText
                        color: "#FFFFFF"
                        font.pixelSize: root.panel.titleSize || 1
                        font.weight: Font.Bold
                    }
                    Text {
                        objectName: "preview-panel-text"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: root.panel.textMaxWidth > 0 ? root.panel.textMaxWidth : Number.POSITIVE_INFINITY
                        Layout.fillWidth: true
                        text: root.panel.text || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        horizontalAlignment: root.panel.centred ? Text.AlignHCenter : Text.AlignLeft
                        color: "#B3B3B3"
                        font.pixelSize: 13
                    }
                }
            }

            Repeater {
                model: root.model ? root.model.regions : []
                delegate: Rectangle {
                    required property rect modelData
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    color: "transparent"
                    border.width: 2
                    border.color: "#A58DFF"
                    radius: 6
                }
            }
        }
    }
}
