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

                Rectangle {
                    objectName: "sources-sidebar"
                    Layout.preferredWidth: 300
                    Layout.fillHeight: true
                    radius: 10
                    color: "#121212"
                }

                Item {
                    objectName: "preview-panel"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 0
                    Layout.minimumWidth: 0

                    Preview {
                        objectName: "preview"
                        anchors.fill: parent
                        model: window.vm ? window.vm.preview : null
                    }
                }

                Rectangle {
                    objectName: "settings-panel"
                    Layout.preferredWidth: 360
                    Layout.fillHeight: true
                    radius: 10
                    color: "#121212"
                }
            }
        }
    }
}
