// The settings panel: a scrolling column of section cards, 360 wide. Each section is a file of
// its own and reads the view model `vm`.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: settings

    property var vm: null  // MainView
    readonly property var panel: vm ? vm.settingsPanel : null
    readonly property var lower: vm ? vm.settingsLower : null  // the sections from Hotkeys on

    objectName: "settings"
    implicitWidth: 360
    radius: 10
    color: "#121212"

    Flickable {
        id: scroller
        objectName: "settings-scroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: sections.implicitHeight + 2 * 12
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: sections
            x: 12
            y: 12
            width: scroller.width - 2 * 12
            spacing: 10

            Text {
                objectName: "settings-title"
                Layout.fillWidth: true
                topPadding: 6
                rightPadding: 4
                bottomPadding: 2
                leftPadding: 4
                text: settings.panel ? settings.panel.title : ""
                textFormat: Text.PlainText
                color: "#FFFFFF"
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            // The settings file could not be read or saved: said where it is seen at once.
            StatusBanners {
                objectName: "settings-file-banners"
                Layout.fillWidth: true
                entries: settings.vm ? settings.vm.settingsFileBanners : []
                namePrefix: "settings-file-banner-"
            }
            OutputSection {
                objectName: "section-output"
                Layout.fillWidth: true
                panel: settings.panel
            }
            DetectionSection {
                objectName: "section-detection"
                Layout.fillWidth: true
                panel: settings.panel
            }
            PersonalInfoSection {
                objectName: "section-personal-info"
                Layout.fillWidth: true
                panel: settings.panel
            }
            CensorSection {
                objectName: "section-censor"
                Layout.fillWidth: true
                panel: settings.panel
                prompt: settings.vm ? settings.vm.filePrompt : null
            }
            CategoriesSection {
                objectName: "section-categories"
                Layout.fillWidth: true
                panel: settings.panel
            }
            HotkeysSection {
                objectName: "section-hotkeys"
                Layout.fillWidth: true
                panel: settings.lower
            }
            DiscordSection {
                objectName: "section-discord"
                Layout.fillWidth: true
                panel: settings.lower
            }
            LanguageSection {
                objectName: "section-language"
                Layout.fillWidth: true
                panel: settings.lower
            }
            UpdatesSection {
                objectName: "section-updates"
                Layout.fillWidth: true
                panel: settings.lower
            }
            LegalSection {
                objectName: "section-legal"
                Layout.fillWidth: true
                panel: settings.lower
            }
            DebugSection {
                objectName: "section-debug"
                Layout.fillWidth: true
                panel: settings.lower
            }
            StatusBanners {
                objectName: "status-banners"
                Layout.fillWidth: true
                entries: settings.vm ? settings.vm.statusBanners : []
            }
        }
    }
}
