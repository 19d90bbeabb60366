import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One section of a grouped form: its title, then its controls on a quiet rounded background.
ColumnLayout {
    id: root

    property string title
    default property alias content: body.data

    spacing: 6
    Layout.fillWidth: true

    Label {
        visible: root.title !== ""
        text: root.title
        font.pointSize: Theme.captionPointSize
        font.weight: Font.DemiBold
        color: Theme.secondaryText
        Accessible.role: Accessible.Heading
        Layout.leftMargin: 4
        Layout.fillWidth: true
        elide: Text.ElideRight
    }
    Rectangle {
        radius: 8
        color: Theme.quietFill
        border.color: Theme.divider
        implicitHeight: body.implicitHeight + 24
        Layout.fillWidth: true

        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10
        }
    }
}
