import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// The open files: choose the one to preview, add more, export or remove one, clear all.
// The whole pane rests while files load or an export runs.
Rectangle {
    id: root

    required property WatermarkStore store

    implicitWidth: 210
    color: palette.base
    enabled: !store.files.isLoading && !store.exporter.isExporting
    opacity: enabled ? 1 : 0.55

    function select(row) {
        if (row >= 0 && row < store.files.sourceCount && row !== store.files.selectedRow)
            store.files.selectedUrl = store.files.sources.data(store.files.sources.index(row, 0), SourceListModel.UrlRole)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.rightMargin: 10
            spacing: 6

            Label {
                objectName: "fileCountText"
                text: root.store.texts.text("文件 · %@", [root.store.files.sourceCount])
                font.bold: true
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "addFilesButton"
                icon.name: "list-add-symbolic"
                icon.color: palette.buttonText
                onClicked: root.store.files.openFiles()
                Accessible.onPressAction: if (enabled) clicked()
                Accessible.name: root.store.texts.text("添加文件")
                ToolTip.text: root.store.texts.text("添加文件（支持多选）")
                ToolTip.visible: hovered
                ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
            }
        }

        ListView {
            id: list
            objectName: "fileListView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.store.files.sources
            currentIndex: root.store.files.selectedRow
            keyNavigationEnabled: false
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.List
            Accessible.name: root.store.texts.text("文件 · %@", [root.store.files.sourceCount])

            Keys.onUpPressed: root.select(root.store.files.selectedRow - 1)
            Keys.onDownPressed: root.select(root.store.files.selectedRow + 1)
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Home)
                    root.select(0)
                else if (event.key === Qt.Key_End)
                    root.select(root.store.files.sourceCount - 1)
                else if (event.key === Qt.Key_Menu && currentItem)
                    rowMenu.openFor(root.store.files.selectedUrl, currentItem)
                else
                    return
                event.accepted = true
            }
            Keys.onDeletePressed: {
                if (root.store.files.selectedRow >= 0)
                    root.store.files.remove(root.store.files.selectedUrl)
            }

            delegate: ItemDelegate {
                id: row

                required property int index
                required property url url
                required property string name
                required property bool isPDF
                required property int pageCount
                required property string dimensions
                readonly property string caption: isPDF
                    ? root.store.texts.text("PDF · %@ 页", [pageCount])
                    : dimensions

                width: ListView.view.width
                highlighted: index === root.store.files.selectedRow
                focusPolicy: Qt.NoFocus
                leftPadding: 12
                rightPadding: 12
                topPadding: 7
                bottomPadding: 7
                Accessible.role: Accessible.ListItem
                Accessible.name: name + ", " + caption
                Accessible.selectable: true
                Accessible.selected: highlighted

                contentItem: RowLayout {
                    spacing: 8

                    SymbolIcon {
                        name: row.isPDF ? "x-office-document-symbolic" : "image-x-generic-symbolic"
                        color: row.highlighted ? palette.highlightedText : palette.windowText
                        Layout.alignment: Qt.AlignVCenter
                    }
                    ColumnLayout {
                        spacing: 3
                        Layout.fillWidth: true

                        Label {
                            text: row.name
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            color: row.highlighted ? palette.highlightedText : palette.text
                            Layout.fillWidth: true
                        }
                        Label {
                            text: row.caption
                            font.pointSize: Theme.captionPointSize
                            color: row.highlighted ? palette.highlightedText : Theme.secondaryText
                            opacity: row.highlighted ? 0.8 : 1
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                }

                onClicked: {
                    root.select(index)
                    list.forceActiveFocus()
                }
                onPressAndHold: rowMenu.openFor(url, row)
                Accessible.onPressAction: if (enabled) clicked()

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: rowMenu.openFor(row.url, row)
                }
            }

            // A thin focus ring around the selected row while the list has the keyboard.
            Rectangle {
                parent: list.currentItem
                visible: list.activeFocus && parent !== null
                anchors.fill: parent ? parent : undefined
                color: "transparent"
                border.width: 2
                border.color: Qt.lighter(palette.highlight, 1.35)
                z: 2
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8

            Button {
                objectName: "removeSelectedButton"
                text: root.store.texts.text("移除当前")
                font.pointSize: Theme.captionPointSize
                enabled: root.store.files.selectedRow >= 0
                onClicked: root.store.files.remove(root.store.files.selectedUrl)
                Accessible.onPressAction: if (enabled) clicked()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "clearButton"
                text: root.store.texts.text("清空")
                font.pointSize: Theme.captionPointSize
                onClicked: root.store.files.clearSources()
                Accessible.onPressAction: if (enabled) clicked()
            }
        }
    }

    // The context menu of one row.
    Menu {
        id: rowMenu
        objectName: "rowMenu"

        property url targetUrl

        function openFor(url, item) {
            targetUrl = url
            popup(item, item.width / 3, item.height / 2)
        }

        MenuItem {
            objectName: "exportRowItem"
            text: root.store.watermark.recipientCount > 0
                  ? root.store.texts.text("为 %@ 位收件人导出这个文件…", [root.store.watermark.recipientCount])
                  : root.store.texts.text("导出这个文件…")
            // Re-read whenever an input of the export check changes.
            enabled: (root.store.watermark.settings, root.store.output.imageOptions, root.store.files.isLoading,
                      root.store.exporter.isExporting, root.store.exporter.canExportDocument(rowMenu.targetUrl))
            onTriggered: root.store.exporter.exportDocument(rowMenu.targetUrl)
        }
        MenuItem {
            objectName: "removeRowItem"
            text: root.store.texts.text("从列表移除")
            onTriggered: root.store.files.remove(rowMenu.targetUrl)
        }
    }
}
