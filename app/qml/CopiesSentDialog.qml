import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// "Copies sent": the record of the copies made for recipients, newest first, searchable by
// recipient and file, each with "Show in folder"; read again every time it opens.
Dialog {
    id: root

    required property WatermarkStore store
    readonly property CopiesController copies: store.copies

    objectName: "copiesSentDialog"
    title: store.texts.text("已发送的副本")
    modal: true
    width: Math.min(parent ? parent.width - 80 : 820, 820)
    height: Math.min(parent ? parent.height - 80 : 560, 560)
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape
    padding: 18
    onAboutToShow: copies.refreshCopies()
    onOpened: searchField.forceActiveFocus(Qt.OtherFocusReason)

    ColumnLayout {
        anchors.fill: parent
        // A popup is no item: its content mirrors for right-to-left languages itself.
        LayoutMirroring.enabled: root.store.language.rightToLeft
        LayoutMirroring.childrenInherit: true
        spacing: 10

        TextField {
            id: searchField
            objectName: "copiesSearchField"
            text: root.copies.search
            placeholderText: root.store.texts.text("按收件人或文件搜索")
            selectByMouse: true
            Accessible.name: placeholderText
            Layout.fillWidth: true
            onTextEdited: root.copies.search = text
            Keys.onDownPressed: {
                if (copyList.count > 0)
                    copyList.forceActiveFocus(Qt.TabFocusReason)
            }
        }

        Caption {
            text: root.copies.recordCaption
        }

        // The column titles, aligned with the rows below.
        RowLayout {
            visible: copyList.count > 0
            spacing: 12
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Accessible.ignored: true

            Label {
                text: root.store.texts.text("发送给")
                font.pointSize: Theme.captionPointSize
                font.weight: Font.DemiBold
                color: Theme.secondaryText
                Layout.preferredWidth: 3
                Layout.fillWidth: true
            }
            Label {
                text: root.store.texts.text("文件")
                font.pointSize: Theme.captionPointSize
                font.weight: Font.DemiBold
                color: Theme.secondaryText
                Layout.preferredWidth: 5
                Layout.fillWidth: true
            }
            Label {
                text: root.store.texts.text("日期")
                font.pointSize: Theme.captionPointSize
                font.weight: Font.DemiBold
                color: Theme.secondaryText
                Layout.preferredWidth: 2
                Layout.fillWidth: true
            }
            Item { Layout.preferredWidth: revealWidth.width }
        }
        // The widest "Show in folder" button, so that the columns line up.
        TextMetrics {
            id: revealWidth
            text: root.store.texts.text("在访达中显示")
            font.pointSize: Theme.bodyPointSize
        }

        Rectangle {
            radius: 8
            color: Theme.quietFill
            border.color: Theme.divider
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: copyList
                objectName: "copiesList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: root.copies.copies
                keyNavigationEnabled: true
                activeFocusOnTab: count > 0
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: root.title
                // Enter shows the current row's copy.
                Keys.onReturnPressed: {
                    if (currentItem && currentItem.copyPresent)
                        root.copies.revealCopy(currentItem.fileUrl)
                }
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string recipient
                    required property string fileName
                    required property string filePath
                    required property url fileUrl
                    required property string sourceName
                    required property string date
                    required property bool copyPresent

                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem && copyList.activeFocus
                    focusPolicy: Qt.NoFocus
                    Accessible.role: Accessible.ListItem
                    Accessible.name: recipient + ", " + fileName + ", " + date
                    onClicked: copyList.currentIndex = index

                    contentItem: RowLayout {
                        spacing: 12

                        // Left means the start side: mirrored in a right-to-left window,
                        // whatever the direction of the name itself.
                        Label {
                            text: row.recipient
                            horizontalAlignment: Text.AlignLeft
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                            Layout.preferredWidth: 3
                            Layout.fillWidth: true
                        }
                        ColumnLayout {
                            spacing: 0
                            Layout.preferredWidth: 5
                            Layout.fillWidth: true
                            Label {
                                text: row.fileName
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                                ToolTip.text: row.filePath
                                ToolTip.visible: fileHover.hovered && truncated
                                HoverHandler { id: fileHover }
                            }
                            Label {
                                text: row.copyPresent
                                      ? root.store.texts.text("来自 %@", [row.sourceName])
                                      : root.store.texts.text("副本已被移动或删除")
                                font.pointSize: Theme.captionPointSize
                                color: Theme.secondaryText
                                horizontalAlignment: Text.AlignLeft
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                        }
                        Label {
                            text: row.date
                            horizontalAlignment: Text.AlignLeft
                            color: Theme.secondaryText
                            elide: Text.ElideRight
                            Layout.preferredWidth: 2
                            Layout.fillWidth: true
                        }
                        LinkButton {
                            objectName: "revealCopy_" + row.index
                            text: root.store.texts.text("在访达中显示")
                            enabled: row.copyPresent
                            Accessible.name: text + " " + row.fileName
                            Layout.preferredWidth: revealWidth.width + 8
                            onClicked: root.copies.revealCopy(row.fileUrl)
                        }
                    }
                }
            }

            // No records, none matching, or a record that cannot be read.
            ColumnLayout {
                objectName: "copiesEmptyState"
                visible: copyList.count === 0 && !root.copies.isLoadingCopies
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 8

                SymbolIcon {
                    name: root.copies.copiesError !== "" ? "dialog-error-symbolic"
                                                         : "mail-send-symbolic"
                    size: 32
                    color: Theme.tertiaryText
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "copiesEmptyText"
                    text: root.copies.copiesError !== "" ? root.copies.copiesError
                          : root.copies.search !== ""
                          ? root.store.texts.text("没有与“%@”相符的副本", [root.copies.search])
                          : root.store.texts.text("还没有为收件人导出过副本。在“收件人”中每行填写一位收件人再导出，每份副本都会记录在这里。")
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }

            BusyIndicator {
                anchors.centerIn: parent
                running: root.copies.isLoadingCopies && copyList.count === 0
                visible: running
                Accessible.name: root.store.texts.text("正在读取记录…")
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "copiesCloseButton"
            text: root.store.texts.text("关闭")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
