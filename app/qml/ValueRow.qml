import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A labelled value with its slider under it: the label at the start, the value at the end in
// monospaced digits. The slider shows the stored value and hands on every value set on it
// (moved); a stored value outside its range is shown by the text and kept until the slider
// is changed.
ColumnLayout {
    id: root

    property string label
    property string valueText
    property real value
    property alias from: slider.from
    property alias to: slider.to
    // What the arrow keys add or take away; dragging is not stepped.
    property alias stepSize: slider.stepSize
    readonly property alias slider: slider

    signal moved(real value)

    spacing: 6
    Layout.fillWidth: true
    Layout.topMargin: 2
    Layout.bottomMargin: 2

    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        Label {
            text: root.label
            font.pointSize: Theme.bodyPointSize * 12 / 13
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Label {
            objectName: "valueText"
            text: root.valueText
            font.family: "monospace"
            font.pointSize: Theme.bodyPointSize * 11 / 13
            color: Theme.secondaryText
            Accessible.ignored: true
        }
    }
    StoreSlider {
        id: slider
        objectName: "slider"
        storedValue: root.value
        Layout.fillWidth: true
        Accessible.name: root.label
        Accessible.description: root.valueText
        onEdited: (value) => root.moved(value)
    }
}
