import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// A button drawn as a link: accent-coloured text, underlined under the pointer or the
// keyboard focus.
T.AbstractButton {
    id: control

    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 2
    focusPolicy: Qt.StrongFocus
    // Qt 6.4's accessibility bridge presses a control only through this handler.
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Text {
        text: control.text
        font.pointSize: control.font.pointSize
        font.underline: control.hovered || control.visualFocus
        color: control.enabled ? control.palette.link : Theme.tertiaryText
        opacity: control.down ? 0.7 : 1
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: "transparent"
        radius: 3
        border.width: control.visualFocus ? 2 : 0
        border.color: control.palette.highlight
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
