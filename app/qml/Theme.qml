pragma Singleton
import QtQuick

// Sizes and colours shared by the views. Font sizes are relative to the desktop's own
// font, so the windows follow the user's font settings.
QtObject {
    readonly property SystemPalette palette: SystemPalette {}
    readonly property SystemPalette disabledPalette: SystemPalette {
        colorGroup: SystemPalette.Disabled
    }

    readonly property real bodyPointSize: Qt.application.font.pointSize > 0
                                          ? Qt.application.font.pointSize : 10
    readonly property real captionPointSize: bodyPointSize * 0.85
    readonly property real statusPointSize: bodyPointSize * 0.88
    readonly property real titlePointSize: bodyPointSize * 1.3
    readonly property real largeTitlePointSize: bodyPointSize * 1.75

    // Text that matters less than its neighbours, and text that matters least.
    readonly property color secondaryText: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                   palette.windowText.b, 0.64)
    readonly property color tertiaryText: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                                  palette.windowText.b, 0.45)
    readonly property color divider: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                              palette.windowText.b, 0.16)
    readonly property color quietFill: Qt.rgba(palette.windowText.r, palette.windowText.g,
                                               palette.windowText.b, 0.05)
    readonly property color success: "#2ec27e"
    readonly property color warning: "#e66100"
}
