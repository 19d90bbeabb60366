import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Shell
import Quillary.Store

// The middle of the main window: an invitation to add files while none is selected,
// otherwise the selected file's name and facts, its watermarked preview (or the untouched
// file), the live export size and, for a PDF, the page buttons. The pane hosts the preview
// run, which restarts whenever one of its inputs changes; it only shows what the run writes.
Item {
    id: root

    required property WatermarkStore store
    readonly property var source: store.files.selectedSource
    // The preview run, for tests and for whoever needs its state.
    readonly property alias run: run

    PreviewController {
        id: run
        store: root.store
        // Also without a file: the run then empties the picture and the prepared image.
        active: root.visible
    }

    // No file selected
    ColumnLayout {
        objectName: "emptyState"
        visible: !root.source.present
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Item { Layout.fillHeight: true }
        SymbolIcon {
            name: "insert-image-symbolic"
            size: 58
            color: palette.highlight
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: root.store.texts.text("把图片或 PDF 放到这里")
            font.pointSize: Theme.bodyPointSize * 23 / 13
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: root.store.texts.text("添加一行说明，给文件留个专属印记。")
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Button {
            objectName: "chooseFilesButton"
            text: root.store.texts.text("选择文件…")
            highlighted: true
            padding: 12
            leftPadding: 22
            rightPadding: 22
            onClicked: root.store.files.openFiles()
            Accessible.onPressAction: if (enabled) clicked()
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
        }
        Label {
            text: root.store.texts.text("支持常见静态图片与多页 PDF")
            font.pointSize: Theme.captionPointSize
            color: Theme.tertiaryText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
    }

    // The selected file
    ColumnLayout {
        objectName: "selectedState"
        visible: root.source.present
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            spacing: 10
            Layout.fillWidth: true

            SymbolIcon {
                name: root.source.isPDF ? "x-office-document-symbolic" : "image-x-generic-symbolic"
                size: 22
                color: Theme.secondaryText
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true

                Label {
                    objectName: "previewFileName"
                    text: root.source.name
                    font.weight: Font.Medium
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Layout.fillWidth: true
                    ToolTip.text: root.source.path
                    ToolTip.visible: nameHover.hovered
                    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                    Accessible.description: root.source.path
                    HoverHandler { id: nameHover }
                }
                Label {
                    objectName: "previewFacts"
                    text: root.source.isPDF
                          ? root.store.texts.text("PDF 文档 · %@ 页 · %@",
                                                  [root.source.pageCount, root.store.output.sourceSizeText])
                          : root.store.texts.text("原图 %@ × %@", [root.source.width,
                                                                  root.source.height])
                    font.pointSize: Theme.captionPointSize
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            // Which recipient's copy is shown, and a picker when there are several.
            Label {
                objectName: "previewRecipientLabel"
                visible: root.store.watermark.recipientCount > 0
                text: root.store.texts.text("预览收件人")
                font.pointSize: Theme.captionPointSize
                color: Theme.secondaryText
            }
            Label {
                objectName: "previewRecipientName"
                visible: root.store.watermark.recipientCount === 1
                text: root.store.watermark.previewRecipientName
                font.pointSize: Theme.captionPointSize
                elide: Text.ElideRight
                Layout.maximumWidth: 180
            }
            ComboBox {
                objectName: "previewRecipientPicker"
                visible: root.store.watermark.recipientCount > 1
                model: root.store.watermark.recipients
                currentIndex: root.store.watermark.previewRecipient
                font.pointSize: Theme.captionPointSize
                Layout.maximumWidth: 220
                Accessible.name: root.store.texts.text("预览收件人")
                onActivated: (index) => root.store.watermark.previewRecipient = index
            }
            Button {
                objectName: "showOriginalButton"
                text: root.store.texts.text("显示原稿")
                checkable: true
                checked: root.store.files.showOriginal
                font.pointSize: Theme.captionPointSize
                topPadding: 4
                bottomPadding: 4
                onToggled: root.store.files.showOriginal = checked
                Accessible.onToggleAction: if (enabled) { toggle(); toggled() }
                Accessible.onPressAction: if (enabled) { toggle(); toggled() }
            }
        }

        // The preview area
        Rectangle {
            radius: 12
            color: Theme.quietFill
            Layout.fillWidth: true
            Layout.fillHeight: true

            PictureItem {
                objectName: "previewPicture"
                anchors.fill: parent
                anchors.margins: 28
                image: run.image
                shadow: true
                visible: run.hasImage
            }

            // Over the old picture until the new one arrives.
            Rectangle {
                objectName: "busyIndicator"
                anchors.centerIn: parent
                visible: run.rendering
                width: busy.implicitWidth + 24
                height: busy.implicitHeight + 24
                radius: 10
                color: Qt.rgba(palette.window.r, palette.window.g, palette.window.b, 0.85)

                BusyIndicator {
                    id: busy
                    anchors.centerIn: parent
                    running: parent.visible
                    implicitWidth: 28
                    implicitHeight: 28
                    padding: 0
                }
            }

            Label {
                objectName: "previewError"
                anchors.fill: parent
                anchors.margins: 32
                visible: run.previewError !== ""
                text: run.previewError
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }

        LiveExportSizeView {
            objectName: "liveSizeView"
            store: root.store
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 14
            Layout.fillWidth: true
            Layout.preferredHeight: 24

            Item { Layout.fillWidth: true }

            ToolButton {
                objectName: "previousPageButton"
                visible: root.source.isPDF
                // Arrows point the way the pages turn in the layout direction.
                icon.name: root.store.language.rightToLeft ? "go-next-symbolic" : "go-previous-symbolic"
                icon.color: palette.buttonText
                enabled: root.store.files.page > 0
                onClicked: root.store.files.page = root.store.files.page - 1
                Accessible.onPressAction: if (enabled) clicked()
                Accessible.name: root.store.texts.text("上一页")
                ToolTip.text: Accessible.name
                ToolTip.visible: hovered
                ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
            }
            Label {
                objectName: "pageText"
                visible: root.source.isPDF
                text: root.store.texts.text("第 %@ / %@ 页", [root.store.files.page + 1,
                                                            root.source.pageCount])
                font.pointSize: Theme.captionPointSize
                color: Theme.secondaryText
            }
            ToolButton {
                objectName: "nextPageButton"
                visible: root.source.isPDF
                icon.name: root.store.language.rightToLeft ? "go-previous-symbolic" : "go-next-symbolic"
                icon.color: palette.buttonText
                enabled: root.store.files.page + 1 < root.source.pageCount
                onClicked: root.store.files.page = root.store.files.page + 1
                Accessible.onPressAction: if (enabled) clicked()
                Accessible.name: root.store.texts.text("下一页")
                ToolTip.text: Accessible.name
                ToolTip.visible: hovered
                ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
            }

            SymbolIcon {
                visible: !root.source.isPDF
                name: "view-fullscreen-symbolic"
                color: Theme.secondaryText
                size: 14
            }
            Label {
                objectName: "encodingCaption"
                visible: !root.source.isPDF
                text: root.store.files.showOriginal || !root.store.watermark.settings.valid
                      || root.store.watermark.logoMissing
                      ? root.store.texts.text("正在显示原稿")
                      : root.store.texts.text("预览使用当前编码结果，体积与像素尺寸同步更新")
                font.pointSize: Theme.captionPointSize
                color: Theme.secondaryText
                elide: Text.ElideRight
                Layout.maximumWidth: parent.width - 40
            }

            Item { Layout.fillWidth: true }
        }
    }
}
