import QtQuick

// A freedesktop icon-theme symbol drawn in one colour; decorative, so screen readers skip it.
Image {
    id: root

    property string name
    property color color: palette.windowText
    property int size: 16

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    source: name ? "image://icon/" + name + "?color=" + encodeURIComponent(root.color) : ""
    Accessible.ignored: true
}
