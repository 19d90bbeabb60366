import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// The main window's content: the toolbar, the file list, the preview and the watermark
// settings side by side, and the status bar. Files dropped anywhere on it are opened.
FocusScope {
    id: root

    required property WatermarkStore store
    // A drag with files is over the window.
    property bool dropTargeted: false
    readonly property int minimumWidth: store.files.sourceCount > 0 ? 1180 : 960
    readonly property int minimumHeight: 720 + toolBar.implicitHeight

    signal settingsRequested()

    LayoutMirroring.enabled: store.language.rightToLeft
    LayoutMirroring.childrenInherit: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            id: toolBar
            Layout.fillWidth: true

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 6

                ToolButton {
                    id: addButton
                    objectName: "addButton"
                    text: root.store.texts.text("添加文件")
                    icon.name: "document-open-symbolic"
                    icon.color: palette.buttonText
                    display: AbstractButton.TextBesideIcon
                    enabled: !root.store.exporter.isExporting
                    onClicked: root.store.files.openFiles()
                    // Qt 6.4's accessibility bridge presses a control only through this handler.
                    Accessible.onPressAction: if (enabled) clicked()
                    ToolTip.text: root.store.texts.text("打开图片或 PDF（⌘O）")
                    ToolTip.visible: hovered
                    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                }

                Item { Layout.fillWidth: true }

                ToolButton {
                    id: settingsButton
                    objectName: "settingsButton"
                    text: root.store.texts.text("设置")
                    icon.name: "emblem-system-symbolic"
                    icon.color: palette.buttonText
                    display: AbstractButton.TextBesideIcon
                    onClicked: root.settingsRequested()
                    Accessible.onPressAction: if (enabled) clicked()
                    ToolTip.text: root.store.texts.text("设置…")
                    ToolTip.visible: hovered
                    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                }

                Button {
                    id: exportButton
                    objectName: "exportButton"
                    text: root.store.watermark.recipientCount > 0
                          ? root.store.texts.text("导出 %@ 份副本", [root.store.exporter.copyCount])
                          : root.store.files.sourceCount < 2
                          ? root.store.texts.text("导出副本")
                          : root.store.texts.text("导出全部（%@）", [root.store.files.sourceCount])
                    icon.name: "document-send-symbolic"
                    icon.color: enabled ? Theme.palette.highlightedText
                                        : Theme.disabledPalette.buttonText
                    highlighted: true
                    // The window's main action, filled with the accent colour.
                    palette.button: enabled ? Theme.palette.highlight : Theme.disabledPalette.button
                    palette.buttonText: enabled ? Theme.palette.highlightedText
                                                : Theme.disabledPalette.buttonText
                    enabled: root.store.exporter.canExportAll
                    onClicked: root.store.exporter.exportDocument()
                    Accessible.onPressAction: if (enabled) clicked()
                    ToolTip.text: root.store.texts.text("导出水印副本（⇧⌘S）")
                    ToolTip.visible: hovered
                    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            FileListPane {
                id: fileList
                objectName: "fileList"
                store: root.store
                visible: root.store.files.sourceCount > 0
                Layout.preferredWidth: 210
                Layout.fillHeight: true
            }

            Divider { visible: fileList.visible }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                PreviewPane {
                    id: preview
                    objectName: "previewPane"
                    anchors.fill: parent
                    store: root.store
                }

                // Where dropped files will land.
                Rectangle {
                    objectName: "dropFrame"
                    anchors.fill: parent
                    anchors.margins: 12
                    radius: 16
                    color: "transparent"
                    border.width: 3
                    border.color: palette.highlight
                    visible: root.dropTargeted
                    Accessible.ignored: true
                }
            }

            Divider {}

            SettingsPanel {
                objectName: "settingsPanel"
                store: root.store
                Layout.preferredWidth: 340
                Layout.fillHeight: true
            }
        }

        Divider { vertical: false }

        StatusBar {
            id: statusBar
            objectName: "statusBar"
            store: root.store
            Layout.fillWidth: true
        }
    }

    DropArea {
        anchors.fill: parent
        // Only file locations are taken, and nothing while an export runs.
        onEntered: (drag) => {
            drag.accepted = drag.keys.indexOf("text/uri-list") >= 0 && !root.store.exporter.isExporting
            root.dropTargeted = drag.accepted
        }
        onExited: root.dropTargeted = false
        onDropped: (drop) => {
            root.dropTargeted = false
            drop.accepted = root.store.files.drop(drop.urls)
        }
    }

    ErrorAlert {
        objectName: "errorAlert"
        store: root.store
    }
}
