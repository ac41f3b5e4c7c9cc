// The main window. Layout and bindings only: state and decisions live in the view model `vm`
// (MainView) and the shell object `shell`.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Veilcaster 1.0

Window {
    id: window

    property var vm: null

    visible: false
    title: "Veilcaster"
    color: "#000000"

    Shortcut {
        sequence: shell.quitShortcut
        context: Qt.ApplicationShortcut
        onActivated: shell.quit()
    }

    FocusScope {
        objectName: "root"
        anchors.fill: parent
        focus: true

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Header {
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                versionText: window.vm ? window.vm.versionText : ""
                model: window.vm ? window.vm.mainWindow : null
            }

            RowLayout {
                objectName: "body"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: 0
                Layout.minimumHeight: 0
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: 8
                spacing: 8

                SourcesSidebar {
                    objectName: "sources-sidebar"
                    Layout.preferredWidth: 300
                    Layout.fillHeight: true
                    model: window.vm ? window.vm.mainWindow : null
                }

                Rectangle {
                    objectName: "preview-panel"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 0
                    Layout.minimumWidth: 0
                    radius: 10
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "#2C2152" }
                        GradientStop { position: 0.45; color: "#121212" }
                    }

                    PreviewHeading {
                        id: previewHeading
                        anchors.left: parent.left
                        anchors.right: parent.right
                        heading: window.vm ? window.vm.mainWindow.previewHeading : ({})
                    }
                    Item {
                        anchors.fill: parent
                        anchors.topMargin: previewHeading.height
                        anchors.leftMargin: 24
                        anchors.rightMargin: 24
                        anchors.bottomMargin: 24

                        Preview {
                            objectName: "preview"
                            anchors.fill: parent
                            model: window.vm ? window.vm.preview : null
                        }
                    }
                }

                SettingsPanel {
                    Layout.preferredWidth: 360
                    Layout.minimumWidth: 360
                    Layout.maximumWidth: 360
                    Layout.fillHeight: true
                    vm: window.vm
                }
            }

            StatusStrip {
                objectName: "status-strip"
                Layout.fillWidth: true
                Layout.preferredHeight: 76
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.bottomMargin: 8
                model: window.vm ? window.vm.mainWindow : null
            }
        }

        // Key presses that no control took: hotkey recording and typing into the watched-term
        // input. The key's native code lets the view tell the digit under a shifted symbol.
        Keys.onPressed: (event) => {
            if (window.vm && window.vm.onHotkeyCaptureKey(event.key, event.modifiers, event.text, event.nativeScanCode))
                event.accepted = true
        }

        // Middle, back and forward presses anywhere over the window bind the slot being
        // recorded. Beneath everything else, so it sees only the presses no control takes.
        MouseArea {
            objectName: "root-buttons"
            anchors.fill: parent
            z: -1
            acceptedButtons: Qt.MiddleButton | Qt.BackButton | Qt.ForwardButton
            onPressed: (mouse) => {
                if (window.vm) window.vm.recordMouseButton(mouse.button)
            }
        }

        TermsOverlay {
            objectName: "terms-overlay"
            anchors.fill: parent
            z: 100
            model: window.vm ? window.vm.mainWindow : null
        }
    }
}
