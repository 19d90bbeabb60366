import QtQuick
import QtQuick.Layouts

// A one-pixel line between panes: vertical in a row, horizontal in a column.
Rectangle {
    property bool vertical: true

    implicitWidth: 1
    implicitHeight: 1
    Layout.fillHeight: vertical
    Layout.fillWidth: !vertical
    color: Theme.divider
    Accessible.ignored: true
}
