import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Shell
import Quillary.Store

// The logo chosen as the watermark: a small picture of it over a checkerboard with its file
// name, buttons to choose another or remove it, and what can be chosen.
FormSection {
    id: root

    required property WatermarkStore store

    title: root.store.texts.text("水印标志")

    RowLayout {
        spacing: 12
        Layout.fillWidth: true

        // The logo over a checkerboard, so that its transparent parts show.
        Rectangle {
            objectName: "logoPreviewFrame"
            implicitWidth: 72
            implicitHeight: 72
            radius: 4
            color: palette.base
            border.color: Theme.divider
            clip: true
            Accessible.ignored: true

            Grid {
                anchors.fill: parent
                anchors.margins: 1
                columns: 7
                visible: root.store.watermark.hasLogo
                Repeater {
                    model: 49
                    delegate: Rectangle {
                        required property int index
                        width: 10
                        height: 10
                        color: (index % 7 + Math.floor(index / 7)) % 2
                               ? Theme.divider : "transparent"
                    }
                }
            }
            PictureItem {
                objectName: "logoPreview"
                anchors.fill: parent
                anchors.margins: 6
                image: root.store.watermark.logoPreview
                visible: root.store.watermark.hasLogo
            }
            SymbolIcon {
                anchors.centerIn: parent
                visible: !root.store.watermark.hasLogo && !root.store.watermark.isReadingLogo
                name: "image-x-generic-symbolic"
                size: 28
                color: Theme.tertiaryText
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: root.store.watermark.isReadingLogo
                visible: running
                implicitWidth: 28
                implicitHeight: 28
                padding: 0
                Accessible.name: root.store.texts.text("正在读取标志…")
            }
        }

        ColumnLayout {
            spacing: 6
            Layout.fillWidth: true

            Label {
                objectName: "logoName"
                text: root.store.watermark.hasLogo ? root.store.watermark.logoName
                                         : root.store.texts.text("未选择标志")
                color: root.store.watermark.hasLogo ? palette.windowText : Theme.secondaryText
                font.pointSize: Theme.bodyPointSize * 12 / 13
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 6
                Layout.fillWidth: true

                Button {
                    objectName: "chooseLogoButton"
                    text: root.store.watermark.hasLogo ? root.store.texts.text("更换…")
                                             : root.store.texts.text("选择标志…")
                    icon.name: "document-open-symbolic"
                    font.pointSize: Theme.captionPointSize
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: root.store.watermark.chooseLogo()
                    Accessible.onPressAction: if (enabled) clicked()
                }
                Button {
                    objectName: "removeLogoButton"
                    text: root.store.texts.text("移除")
                    icon.name: "edit-delete-symbolic"
                    enabled: root.store.watermark.hasLogo
                    font.pointSize: Theme.captionPointSize
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: root.store.watermark.removeLogo()
                    Accessible.name: root.store.texts.text("移除标志")
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }
        }
    }
    Caption {
        objectName: "logoMissingMessage"
        visible: root.store.watermark.logoMissing && !root.store.watermark.isReadingLogo
        text: root.store.texts.text("选择标志图片后才能导出。")
        color: Theme.warning
    }
    Caption {
        text: root.store.texts.text("支持 SVG、PNG（可含透明）、JPEG 和 WebP。")
    }
}
