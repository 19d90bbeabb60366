import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// The box under the preview that tells, before anything is exported, what the selected
// picture will become: the source's size, the exact size of the file the export would write,
// the change in percent, and the final pixel size and type. It starts no work: the live
// preparation fills the store's prepared image. Hidden for PDFs.
Rectangle {
    id: root

    required property WatermarkStore store
    readonly property var source: store.files.selectedSource
    readonly property var prepared: store.output.currentPreparedImage
    readonly property bool failed: !prepared.present && store.output.calculationError !== ""

    visible: source.present && !source.isPDF
    implicitHeight: content.implicitHeight + 28
    radius: 10
    color: Theme.quietFill

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Caption {
                text: root.store.texts.text("当前图片 · 导出前计算")
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            ComboBox {
                objectName: "displayUnitPicker"
                model: root.store.output.sizeUnitChoices
                textRole: "label"
                valueRole: "value"
                currentIndex: root.store.output.displayUnit
                onActivated: root.store.output.displayUnit = currentValue
                font.pointSize: Theme.captionPointSize
                Accessible.name: root.store.texts.text("体积显示单位")
                Layout.preferredWidth: 84
            }
        }

        RowLayout {
            spacing: 14
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 4
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignTop

                Caption {
                    text: root.store.texts.text("原文件")
                    wrapMode: Text.NoWrap
                }
                Label {
                    objectName: "sourceSizeText"
                    text: root.store.output.sourceSizeText
                    font.family: "monospace"
                    font.weight: Font.DemiBold
                }
            }
            SymbolIcon {
                name: root.store.language.rightToLeft ? "go-previous-symbolic" : "go-next-symbolic"
                color: Theme.tertiaryText
                Layout.alignment: Qt.AlignVCenter
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignTop

                Caption {
                    text: root.store.texts.text("预计导出")
                    wrapMode: Text.NoWrap
                }
                Label {
                    objectName: "preparedSizeText"
                    text: root.prepared.present ? root.store.output.preparedSizeText
                          : root.failed || root.store.watermark.logoMissing ? root.store.texts.text("无法计算")
                          : root.store.texts.text("计算中…")
                    // One font for the size and the words in its place, so the box keeps its
                    // height when the number comes.
                    font.family: "monospace"
                    font.weight: root.prepared.present ? Font.DemiBold : Font.Normal
                    color: root.prepared.present ? palette.windowText : Theme.secondaryText
                    ToolTip.text: root.prepared.byteCount + " B"
                    ToolTip.visible: root.prepared.present && exactHover.hovered
                    ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                    Accessible.description: root.prepared.present ? ToolTip.text : ""
                    HoverHandler { id: exactHover }
                }
            }
            Caption {
                objectName: "sizeChangeText"
                visible: text !== ""
                text: root.store.output.sizeChangeText
                color: root.store.output.sizeReduced ? Theme.success : Theme.secondaryText
                wrapMode: Text.NoWrap
                Layout.fillWidth: false
                Layout.alignment: Qt.AlignTop
            }
            Item { Layout.fillWidth: true }
        }

        Caption {
            objectName: "sizeStatusText"
            text: root.prepared.present
                  ? root.store.texts.text("最终尺寸 %@ × %@ px · %@ · 包含水印",
                                          [root.prepared.width, root.prepared.height,
                                           root.store.output.outputExtension])
                  : root.failed ? root.store.output.calculationError
                  : root.store.watermark.logoMissing ? root.store.texts.text("选择标志图片后才能导出。")
                  : root.store.texts.text("正在按当前设置编码，调整设置后会自动重算。")
            color: root.failed || root.store.watermark.logoMissing ? Theme.warning : Theme.secondaryText
        }
    }
}
