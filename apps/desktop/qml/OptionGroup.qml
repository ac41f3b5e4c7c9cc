// An option group: one pill per option in a wrapping row, the current one selected. The caller
// gives the group id as objectName; the options are "<group id>-opt-<position>".
// `chosen(value)` hands back the value of the option that was clicked.
import QtQuick

Flow {
    id: group

    property var options: []  // [{value, text, selected}]
    signal chosen(int value)

    spacing: 8

    // Delegates are kept across redraws as long as the number of options stays.
    Repeater {
        model: group.options.length
        delegate: OptionButton {
            required property int index
            readonly property var option: group.options[index] || ({})
            objectName: group.objectName + "-opt-" + index
            text: option.text || ""
            selected: !!option.selected
            onClicked: group.chosen(option.value)
        }
    }
}
