// The Censor section: style, the style's own block (swatches, or the image picker and the
// background swatches), area, and strength for the blurring styles.
import QtQuick
import QtQuick.Dialogs
import QtQuick.Layouts

SectionCard {
    id: section

    property var panel: null   // SettingsPanelModel
    property var prompt: null  // the view's file prompt: asks, and is answered with the picked file
    readonly property var look: panel ? panel.censor : ({})
    readonly property var swatches: look.swatches || []
    readonly property var image: look.image || ({})

    title: look.title || ""

    FileDialog {
        id: imageDialog
        title: section.prompt ? section.prompt.title : ""
        fileMode: FileDialog.OpenFile
        onAccepted: section.prompt.answer([selectedFile])
        onRejected: section.prompt.answer([])
    }
    Connections {
        target: section.prompt
        function onRequested() { imageDialog.open() }
    }

    LabelledControl {
        Layout.fillWidth: true
        title: section.look.style ? section.look.style.title : ""
        OptionGroup {
            objectName: "style"
            Layout.fillWidth: true
            options: section.look.style ? section.look.style.options : []
            onChosen: (value) => section.panel.selectOption("style", value)
        }
    }
    ColumnLayout {
        objectName: "style-block"
        Layout.fillWidth: true
        visible: (section.look.block || "") !== ""
        spacing: 14

        LabelledControl {
            objectName: "image-picker"
            Layout.fillWidth: true
            visible: section.look.block === "image"
            title: section.image.title || ""
            description: section.image.description || ""

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Rectangle {
                    objectName: "image-thumbnail"
                    implicitWidth: 56
                    implicitHeight: 56
                    radius: 8
                    clip: true
                    color: section.image.thumbnail || "#121217"

                    Image {
                        objectName: "image-thumbnail-picture"
                        anchors.centerIn: parent
                        width: 44
                        height: 44
                        visible: source != ""
                        source: section.look.block === "image" ? (section.image.source || "") : ""
                        sourceSize: Qt.size(88, 88)
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        cache: false
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    Text {
                        objectName: "image-caption"
                        Layout.fillWidth: true
                        text: section.image.caption || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "#B3B3B3"
                        font.pixelSize: 12
                    }
                    RowLayout {
                        spacing: 8
                        PillButton {
                            objectName: "pick-image"
                            text: section.image.pick || ""
                            onClicked: section.panel.pickImage()
                        }
                        PillButton {
                            objectName: "remove-image"
                            visible: !!section.image.removeShown
                            text: section.image.remove || ""
                            onClicked: section.panel.removeImage()
                        }
                    }
                    // Why the last picture picked was not taken.
                    Text {
                        objectName: "image-problem"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: section.image.problem || ""
                        textFormat: Text.PlainText  // holds a file name
                        wrapMode: Text.Wrap
                        color: "#FFB547"
                        font.pixelSize: 12
                    }
                }
            }
        }
        LabelledControl {
            objectName: "swatch-control"
            Layout.fillWidth: true
            title: section.look.swatchTitle || ""

            Row {
                objectName: "swatches"
                spacing: 8
                Repeater {
                    model: section.swatches.length
                    delegate: ColorSwatch {
                        required property int index
                        look: section.swatches[index] || ({})
                        onClicked: (rgb) => section.panel.pickColour(rgb)
                    }
                }
            }
        }
    }
    LabelledControl {
        Layout.fillWidth: true
        title: section.look.scope ? section.look.scope.title : ""
        OptionGroup {
            objectName: "scope"
            Layout.fillWidth: true
            options: section.look.scope ? section.look.scope.options : []
            onChosen: (value) => section.panel.selectOption("scope", value)
        }
    }
    LabelledControl {
        objectName: "row-strength"
        Layout.fillWidth: true
        visible: !!section.look.strengthShown
        title: section.look.strength ? section.look.strength.title : ""
        SliderRow {
            Layout.fillWidth: true
            panel: section.panel
            kind: 1
        }
    }
}
