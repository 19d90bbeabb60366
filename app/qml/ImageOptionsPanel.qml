import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// How every image of the list is written: turns, pixel size, output format and compression.
// It keeps nothing of its own; each control writes into the store at once, and the preview
// and the live size follow.
ColumnLayout {
    id: root

    required property WatermarkStore store
    readonly property var options: store.output.imageOptions
    readonly property int mode: options.compression
    readonly property bool sizeTarget: mode === OutputController.TargetSize
                                       || mode === OutputController.RelativeSize

    spacing: 18

    FormSection {
        title: root.store.texts.text("旋转图片")

        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            Button {
                objectName: "rotateLeftButton"
                text: root.store.texts.text("向左")
                icon.name: "object-rotate-left-symbolic"
                onClicked: root.store.output.rotate(-1)
                Accessible.onPressAction: if (enabled) clicked()
            }
            Button {
                objectName: "rotateRightButton"
                text: root.store.texts.text("向右")
                icon.name: "object-rotate-right-symbolic"
                onClicked: root.store.output.rotate(1)
                Accessible.onPressAction: if (enabled) clicked()
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "turnText"
                text: root.options.quarterTurns * 90 + "°"
                font.family: "monospace"
                color: Theme.secondaryText
            }
        }
        Caption {
            text: root.store.texts.text("每次旋转 90°，水印按旋转后的画面添加。")
        }
    }

    FormSection {
        title: root.store.texts.text("像素尺寸")

        Switch {
            objectName: "resizeSwitch"
            text: root.store.texts.text("调整尺寸")
            checked: root.options.resize
            onToggled: root.store.output.setResizeEnabled(checked)
            Accessible.onToggleAction: if (enabled) { toggle(); toggled() }
            Accessible.onPressAction: if (enabled) { toggle(); toggled() }
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 6
            enabled: root.options.resize
            Layout.fillWidth: true

            NumberField {
                objectName: "widthField"
                placeholderText: root.store.texts.text("宽度")
                value: root.options.width
                format: (number) => root.store.texts.wholeNumberText(number)
                parse: (text) => root.store.texts.parseWholeNumber(text)
                inputMethodHints: Qt.ImhDigitsOnly
                onEdited: (number) => root.store.output.imageOptions.width = number
                Layout.fillWidth: true
            }
            Label {
                text: "×"
                color: Theme.secondaryText
            }
            NumberField {
                objectName: "heightField"
                placeholderText: root.store.texts.text("高度")
                value: root.options.height
                format: (number) => root.store.texts.wholeNumberText(number)
                parse: (text) => root.store.texts.parseWholeNumber(text)
                inputMethodHints: Qt.ImhDigitsOnly
                onEdited: (number) => root.store.output.imageOptions.height = number
                Layout.fillWidth: true
            }
            Label {
                text: "px"
                color: Theme.secondaryText
            }
        }
        Switch {
            objectName: "keepRatioSwitch"
            text: root.store.texts.text("保持宽高比例")
            enabled: root.options.resize
            checked: root.options.keepAspectRatio
            onToggled: root.store.output.imageOptions.keepAspectRatio = checked
            Accessible.onToggleAction: if (enabled) { toggle(); toggled() }
            Accessible.onPressAction: if (enabled) { toggle(); toggled() }
            Layout.fillWidth: true
        }
        Caption {
            text: root.store.texts.text("保持比例时，宽高是适配范围；关闭后按填写的宽高拉伸。")
        }
    }

    FormSection {
        title: root.store.texts.text("输出格式")

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Label {
                id: formatLabel
                text: root.store.texts.text("格式")
                Layout.fillWidth: true
            }
            ComboBox {
                objectName: "formatPicker"
                model: root.store.output.formatChoices
                textRole: "label"
                valueRole: "value"
                currentIndex: root.store.output.formatChoices.findIndex(choice => choice.value === root.store.output.imageFormat)
                onActivated: root.store.output.imageFormat = currentValue
                Accessible.name: formatLabel.text
                Layout.preferredWidth: 160
            }
        }
        Caption {
            objectName: "formatCaption"
            text: root.mode === OutputController.LosslessCompression
                  ? root.store.texts.text("无损模式：PNG/TIFF 沿用所选格式，其他格式输出为 PNG。")
                  : root.store.output.imageFormat !== OutputController.OriginalFormat
                    ? root.store.texts.text("图片统一转换格式；JPEG、BMP 的透明区域填白。")
                    : root.store.texts.text("每张图片沿用自身格式。")
        }
        Caption {
            visible: root.store.output.imageFormat === OutputController.GifFormat
            text: root.store.texts.text("GIF 色彩有限，照片建议选 JPEG 或 PNG。")
        }
    }

    FormSection {
        title: root.store.texts.text("压缩方式")

        RowLayout {
            spacing: 8
            Layout.fillWidth: true

            Label {
                id: modeLabel
                text: root.store.texts.text("方式")
                Layout.fillWidth: true
            }
            ComboBox {
                objectName: "compressionPicker"
                model: root.store.output.compressionChoices
                textRole: "label"
                valueRole: "value"
                currentIndex: root.store.output.compressionChoices.findIndex(choice => choice.value === root.mode)
                onActivated: root.store.output.chooseCompression(currentValue)
                Accessible.name: modeLabel.text
                Layout.preferredWidth: 180
            }
        }

        Caption {
            objectName: "modeCaption"
            visible: text !== ""
            text: root.mode === OutputController.HighestQuality
                  ? root.store.texts.text("使用编码器最高画质，保留当前设置的像素尺寸；导出文件可能比原文件更大。")
                  : root.mode === OutputController.ManualQuality
                    ? (root.store.output.qualityAdjustable
                       ? root.store.texts.text("手动控制画质，压缩过程不额外缩小尺寸。")
                       : root.store.texts.text("当前格式不支持有损画质调节。可调整像素尺寸，或选择目标大小、原体积比例。"))
                    : root.mode === OutputController.LosslessCompression
                      ? root.store.texts.text("对编辑后的 sRGB 8 位画面进行无损编码，不降低画质或自动缩小尺寸。手动缩放仍会改变像素；JPEG/HEIC 改为 PNG 后，体积可能增加。")
                      : ""
        }

        // Target size
        RowLayout {
            visible: root.mode === OutputController.TargetSize
            spacing: 6
            Layout.fillWidth: true

            NumberField {
                objectName: "targetField"
                placeholderText: root.store.texts.text("目标上限")
                value: root.options.targetSize
                format: (number) => root.store.texts.decimalText(number)
                parse: (text) => root.store.texts.parseDecimal(text)
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onEdited: (number) => root.store.output.imageOptions.targetSize = number
                Layout.fillWidth: true
            }
            ComboBox {
                objectName: "targetUnitPicker"
                model: root.store.output.inputUnitChoices
                textRole: "label"
                valueRole: "value"
                currentIndex: root.store.output.inputUnitChoices.findIndex(choice => choice.value === root.options.sizeUnit)
                onActivated: root.store.output.changeSizeUnit(currentValue)
                font.pointSize: Theme.captionPointSize
                Accessible.name: root.store.texts.text("目标大小单位")
                Layout.preferredWidth: 72
            }
        }
        Caption {
            visible: root.mode === OutputController.TargetSize
            text: root.store.texts.text("先降低画质，仍超出目标时缩小尺寸。无损格式通过缩小尺寸达到目标。")
        }

        // Relative size
        RowLayout {
            visible: root.mode === OutputController.RelativeSize
            spacing: 8
            Layout.fillWidth: true

            Label {
                text: root.store.texts.text("原文件体积的")
                Layout.fillWidth: true
            }
            Label {
                objectName: "relativeText"
                text: Math.round(root.options.relativeSize) + "%"
                font.family: "monospace"
            }
        }
        StoreSlider {
            objectName: "relativeSlider"
            visible: root.mode === OutputController.RelativeSize
            from: 1
            to: 100
            stepSize: 1 // arrow keys only: dragging is not stepped
            storedValue: root.options.relativeSize
            onEdited: (value) => root.store.output.imageOptions.relativeSize = value
            Accessible.name: root.store.texts.text("原体积比例")
            Layout.fillWidth: true
        }
        Caption {
            objectName: "relativeLimitCaption"
            visible: root.mode === OutputController.RelativeSize && root.store.output.relativeSizeLimit !== ""
            text: root.store.texts.text("目标上限 %@，必要时降低画质或缩小尺寸。",
                                        [root.store.output.relativeSizeLimit])
        }

        // Quality
        ColumnLayout {
            objectName: "qualityControls"
            visible: root.store.output.qualityAdjustable && root.mode !== OutputController.HighestQuality
            spacing: 6
            Layout.fillWidth: true

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                Label {
                    text: root.mode === OutputController.ManualQuality
                          ? root.store.texts.text("图片画质")
                          : root.store.texts.text("画质上限")
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "qualityText"
                    text: Math.round(root.options.quality * 100) + "%"
                    font.family: "monospace"
                    color: Theme.secondaryText
                }
            }
            StoreSlider {
                objectName: "qualitySlider"
                from: 0.05
                to: 1
                stepSize: 0.01 // arrow keys only
                storedValue: root.options.quality
                onEdited: (value) => root.store.output.imageOptions.quality = value
                Accessible.name: root.store.texts.text("图片画质")
                Layout.fillWidth: true
            }
            RowLayout {
                spacing: 6
                Layout.fillWidth: true

                Repeater {
                    model: [
                        { key: "高清", quality: 0.95 },
                        { key: "均衡", quality: 0.8 },
                        { key: "小体积", quality: 0.5 }
                    ]

                    delegate: Button {
                        required property var modelData

                        objectName: "qualityPreset_" + modelData.quality
                        text: root.store.texts.text(modelData.key)
                        font.pointSize: Theme.captionPointSize
                        topPadding: 4
                        bottomPadding: 4
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        onClicked: root.store.output.imageOptions.quality = modelData.quality
                        Accessible.onPressAction: if (enabled) clicked()
                    }
                }
            }
        }

        Caption {
            objectName: "invalidOptionsCaption"
            visible: !root.options.valid
            text: root.store.texts.text("请检查参数：宽高 1～30000 px，总像素不超过一亿；目标 1 B～100 MB；比例 1%～100%。")
            color: Theme.warning
        }
        Caption {
            text: root.store.texts.text("KB、MB 使用 1024 进制。体积与最终尺寸在左侧自动更新。")
        }
    }

    FormSection {
        Caption {
            text: root.store.texts.text("设置统一作用于列表内图片；PDF 使用自己的保存与压缩设置。")
        }
    }
}
