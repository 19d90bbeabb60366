import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A few mutually exclusive choices side by side. `model` lists {value, label}; the segment
// whose value is `currentValue` is marked, and choosing one emits `activated` with its value.
RowLayout {
    id: root

    property var model: []
    property var currentValue
    // The control's name for screen readers (its label is not shown).
    property string accessibleName

    signal activated(var value)

    spacing: 0
    Accessible.role: Accessible.Grouping
    Accessible.name: accessibleName

    ButtonGroup { id: group }

    Repeater {
        model: root.model

        delegate: Button {
            required property var modelData

            objectName: "segment_" + modelData.value
            text: modelData.label
            checkable: true
            checked: modelData.value === root.currentValue
            highlighted: checked
            ButtonGroup.group: group
            font.pointSize: Theme.captionPointSize
            Layout.fillWidth: true
            Layout.preferredWidth: 1 // equal widths
            Accessible.name: text
            onClicked: root.activated(modelData.value)
            Accessible.onPressAction: if (enabled) clicked()
        }
    }
}
