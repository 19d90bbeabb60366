import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A short explanation under a control: caption size, secondary colour, wrapped.
Label {
    font.pointSize: Theme.captionPointSize
    color: Theme.secondaryText
    wrapMode: Text.Wrap
    Layout.fillWidth: true
}
