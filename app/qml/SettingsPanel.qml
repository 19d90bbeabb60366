import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillary.Store

// The column beside the preview where the one watermark of all open files is edited, and, for
// the selected file, its image options or its PDF saving mode. Every control writes into the
// store at once; the preview follows. The whole panel rests while an export runs.
Pane {
    id: root

    required property WatermarkStore store
    // The image tab is chosen; it only matters while a picture is selected.
    property bool showImageOptions: false

    readonly property var source: store.files.selectedSource
    readonly property bool imageSelected: source.present && !source.isPDF
    readonly property bool pdfSelected: source.present && source.isPDF
    readonly property bool imageOptionsShown: showImageOptions && imageSelected
    readonly property var settings: store.watermark.settings
    readonly property bool logoChosen: store.watermark.watermarkKind === WatermarkController.LogoWatermark
    // The angle buttons: title key and angle.
    // The fields the text may hold: title key and what is inserted.
    readonly property var fieldChoices: [
        { key: "姓名", field: "{name}" },
        { key: "邮箱", field: "{email}" },
        { key: "文件名", field: "{file}" },
        { key: "日期", field: "{date}" },
        { key: "页码", field: "{page}" },
        { key: "总页数", field: "{pages}" }
    ]
    readonly property var anglePresets: [
        { key: "水平", angle: 0 },
        { key: "右斜", angle: 30 },
        { key: "左斜", angle: -30 },
        { key: "竖直", angle: 90 }
    ]

    padding: 0
    enabled: !store.exporter.isExporting

    function reset() {
        if (imageOptionsShown)
            store.output.resetImageOptions()
        else
            store.watermark.resetSettings()
    }

    // Keeps the control that has the keyboard focus in view.
    function reveal(item) {
        for (let parent = item; parent; parent = parent.parent) {
            if (parent === formColumn) {
                const top = item.mapToItem(formColumn, 0, 0).y + formColumn.y
                if (top < form.contentY)
                    form.contentY = Math.max(0, top - 12)
                else if (top + item.height > form.contentY + form.height)
                    form.contentY = Math.min(form.contentHeight - form.height,
                                             top + item.height - form.height + 12)
                return
            }
        }
    }

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.reveal(root.Window.activeFocusItem) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PresetPicker {
            objectName: "presetPickerView"
            store: root.store
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.margins: 20

            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true

                Label {
                    text: root.store.texts.text("编辑设置")
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Caption {
                    text: root.store.texts.text("修改后即时预览")
                }
            }
            Button {
                objectName: "resetButton"
                text: root.store.texts.text("重置")
                font.pointSize: Theme.captionPointSize
                onClicked: root.reset()
                Accessible.onPressAction: if (enabled) clicked()
            }
        }

        SegmentedControl {
            objectName: "editItemPicker"
            visible: root.imageSelected
            accessibleName: root.store.texts.text("编辑项目")
            model: [
                { value: false, label: root.store.texts.text("水印") },
                { value: true, label: root.store.texts.text("图片处理") }
            ]
            currentValue: root.showImageOptions
            onActivated: (value) => root.showImageOptions = value
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 8
        }

        Flickable {
            id: form
            clip: true
            contentWidth: width
            contentHeight: formColumn.implicitHeight + 28
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: formColumn
                x: 16
                y: 4
                width: form.width - 32
                spacing: 18

                ImageOptionsPanel {
                    objectName: "imageOptionsPanel"
                    visible: root.imageOptionsShown
                    store: root.store
                    Layout.fillWidth: true
                }

                FormSection {
                    visible: !root.imageOptionsShown
                    title: root.store.texts.text("水印类型")

                    SegmentedControl {
                        objectName: "watermarkKindPicker"
                        accessibleName: root.store.texts.text("水印类型")
                        model: root.store.watermark.watermarkKindChoices
                        currentValue: root.store.watermark.watermarkKind
                        onActivated: (value) => root.store.watermark.watermarkKind = value
                        Layout.fillWidth: true
                    }
                }

                LogoSection {
                    objectName: "logoSection"
                    store: root.store
                    visible: !root.imageOptionsShown && root.logoChosen
                }

                FormSection {
                    objectName: "textSection"
                    visible: !root.imageOptionsShown && !root.logoChosen
                    title: root.store.texts.text("水印文字")

                    ScrollView {
                        id: textScroll
                        contentWidth: availableWidth
                        Layout.fillWidth: true
                        Layout.preferredHeight: 65

                        TextArea {
                            id: textEditor
                            objectName: "watermarkTextEditor"
                            text: root.settings.text
                            wrapMode: TextEdit.Wrap
                            selectByMouse: true
                            font.pointSize: Theme.bodyPointSize
                            Accessible.name: root.store.texts.text("水印文字")
                            background: Rectangle {
                                color: palette.base
                                radius: 4
                                border.color: textEditor.activeFocus ? palette.highlight : Theme.divider
                            }
                            // Tab moves on: a tab in a watermark is never wanted.
                            Keys.onTabPressed: (event) => {
                                nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                            }
                            Keys.onBacktabPressed: (event) => {
                                nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                            }
                            onTextChanged: {
                                if (text !== root.settings.text)
                                    root.store.watermark.settings.text = text
                            }
                        }
                    }
                    Caption {
                        objectName: "blankTextMessage"
                        visible: root.settings.textBlank
                        text: root.store.texts.text("请输入需要添加的文字")
                        color: Theme.warning
                    }
                    Button {
                        id: insertFieldButton
                        objectName: "insertFieldButton"
                        text: root.store.texts.text("插入字段")
                        icon.name: "list-add-symbolic"
                        font.pointSize: Theme.captionPointSize
                        topPadding: 4
                        bottomPadding: 4
                        onClicked: fieldMenu.open()
                        Accessible.onPressAction: if (enabled) clicked()

                        Menu {
                            id: fieldMenu
                            objectName: "insertFieldMenu"
                            y: insertFieldButton.height

                            Repeater {
                                model: root.fieldChoices

                                delegate: MenuItem {
                                    required property var modelData

                                    objectName: "insertField_" + modelData.field
                                    text: root.store.texts.text(modelData.key) + "  " + modelData.field
                                    // At the cursor, replacing a selection, as typing would.
                                    onTriggered: {
                                        textEditor.remove(textEditor.selectionStart,
                                                          textEditor.selectionEnd)
                                        textEditor.insert(textEditor.cursorPosition,
                                                          modelData.field)
                                        textEditor.forceActiveFocus()
                                    }
                                }
                            }
                        }
                    }
                }

                FormSection {
                    visible: !root.imageOptionsShown
                    title: root.store.texts.text("收件人")

                    ScrollView {
                        contentWidth: availableWidth
                        Layout.fillWidth: true
                        Layout.preferredHeight: 80

                        TextArea {
                            id: recipientsEditor
                            objectName: "recipientsEditor"
                            text: root.store.watermark.recipientsText
                            placeholderText: root.store.texts.text("每行一位收件人，例如姓名或邮箱地址")
                            wrapMode: TextEdit.NoWrap
                            selectByMouse: true
                            font.pointSize: Theme.bodyPointSize
                            Accessible.name: root.store.texts.text("收件人")
                            Accessible.description: root.store.watermark.recipientsCaption
                            background: Rectangle {
                                color: palette.base
                                radius: 4
                                border.color: recipientsEditor.activeFocus ? palette.highlight
                                                                           : Theme.divider
                            }
                            Keys.onTabPressed: (event) => {
                                nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                            }
                            Keys.onBacktabPressed: (event) => {
                                nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                            }
                            onTextChanged: {
                                if (text !== root.store.watermark.recipientsText)
                                    root.store.watermark.recipientsText = text
                            }
                        }
                    }
                    // The rows of a loaded table: never the passwords, only whether one is set.
                    Repeater {
                        objectName: "recipientRows"
                        model: root.store.watermark.recipientRows
                        delegate: RowLayout {
                            required property var modelData
                            spacing: 8
                            Layout.fillWidth: true
                            Accessible.role: Accessible.Row
                            Accessible.name: modelData.name + " " + modelData.email + " " +
                                             passwordState.text
                            Label {
                                text: modelData.name
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                Layout.preferredWidth: 3
                            }
                            Label {
                                text: modelData.email
                                elide: Text.ElideRight
                                color: palette.placeholderText
                                Layout.fillWidth: true
                                Layout.preferredWidth: 4
                            }
                            Label {
                                id: passwordState
                                text: root.store.texts.text(modelData.hasPassword ? "已设密码"
                                                                                  : "无密码")
                                color: palette.placeholderText
                            }
                        }
                    }
                    RowLayout {
                        spacing: 8
                        Button {
                            objectName: "loadRecipientsButton"
                            text: root.store.texts.text("从文件载入…")
                            onClicked: root.store.watermark.loadRecipientsFile()
                            Accessible.name: text
                        }
                        Button {
                            objectName: "clearRecipientTableButton"
                            visible: root.store.watermark.hasRecipientTable
                            text: root.store.texts.text("清除表格")
                            onClicked: root.store.watermark.clearRecipientTable()
                            Accessible.name: text
                        }
                    }
                    Caption {
                        objectName: "recipientsCaption"
                        text: root.store.watermark.recipientsCaption
                    }
                    Caption {
                        objectName: "recordCaption"
                        text: root.store.copies.recordCaption
                    }
                }

                FormSection {
                    visible: !root.imageOptionsShown
                    title: root.store.texts.text("排布与方向")

                    SegmentedControl {
                        objectName: "layoutPicker"
                        accessibleName: root.store.texts.text("排布")
                        model: root.store.watermark.layoutChoices
                        currentValue: root.settings.layout
                        onActivated: (value) => root.store.watermark.settings.layout = value
                        Layout.fillWidth: true
                    }

                    // Four equal buttons in a row; two rows of two when a title would not fit.
                    GridLayout {
                        columns: {
                            let widest = 0
                            for (let i = 0; i < presets.count; ++i) {
                                const button = presets.itemAt(i)
                                if (button)
                                    widest = Math.max(widest, button.implicitContentWidth)
                            }
                            return (widest + 8) * 4 + 3 * columnSpacing <= width ? 4 : 2
                        }
                        columnSpacing: 6
                        rowSpacing: 6
                        Layout.fillWidth: true

                        Repeater {
                            id: presets
                            model: root.anglePresets

                            delegate: Button {
                                required property var modelData

                                objectName: "anglePreset_" + modelData.angle
                                text: root.store.texts.text(modelData.key)
                                // Marked while the angle is exactly this one.
                                highlighted: root.settings.angle === modelData.angle
                                font.pointSize: Theme.captionPointSize
                                topPadding: 4
                                bottomPadding: 4
                                leftPadding: 4
                                rightPadding: 4
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Accessible.name: root.store.texts.text("%@，%@度", [text, modelData.angle])
                                onClicked: root.store.watermark.settings.angle = modelData.angle
                                Accessible.onPressAction: if (enabled) clicked()
                            }
                        }
                    }

                    ValueRow {
                        objectName: "angleRow"
                        label: root.store.texts.text("旋转角度")
                        valueText: Math.trunc(root.settings.angle) + "°"
                        value: root.settings.angle
                        from: -180
                        to: 180
                        stepSize: 1
                        onMoved: (value) => root.store.watermark.setSnappedAngle(value)
                    }

                    ValueRow {
                        objectName: "spacingRow"
                        visible: root.settings.layout === WatermarkController.TiledLayout
                        label: root.store.texts.text("水印间距")
                        valueText: Math.trunc(root.settings.spacing * 100) + "%"
                        value: root.settings.spacing
                        from: 0.05
                        to: 0.6
                        stepSize: 0.01
                        onMoved: (value) => root.store.watermark.settings.spacing = value
                    }
                    ValueRow {
                        objectName: "horizontalRow"
                        visible: root.settings.layout === WatermarkController.SingleLayout
                        label: root.store.texts.text("水平位置 · 左 ↔ 右")
                        valueText: Math.trunc(root.settings.x * 100) + "%"
                        value: root.settings.x
                        from: 0
                        to: 1
                        stepSize: 0.01
                        onMoved: (value) => root.store.watermark.settings.x = value
                    }
                    ValueRow {
                        objectName: "verticalRow"
                        visible: root.settings.layout === WatermarkController.SingleLayout
                        label: root.store.texts.text("垂直位置 · 底 ↔ 顶")
                        valueText: Math.trunc(root.settings.y * 100) + "%"
                        value: root.settings.y
                        from: 0
                        to: 1
                        stepSize: 0.01
                        onMoved: (value) => root.store.watermark.settings.y = value
                    }
                }

                FormSection {
                    visible: !root.imageOptionsShown
                    title: root.store.texts.text("外观")

                    ValueRow {
                        objectName: "scaleRow"
                        label: root.logoChosen ? root.store.texts.text("标志宽度")
                                               : root.store.texts.text("相对字号")
                        valueText: Math.trunc(root.settings.scale * 100) + "%"
                        value: root.settings.scale
                        from: 0.02
                        to: 0.18
                        stepSize: 0.005
                        onMoved: (value) => root.store.watermark.settings.scale = value
                    }
                    ValueRow {
                        objectName: "opacityRow"
                        label: root.store.texts.text("不透明度")
                        valueText: Math.trunc(root.settings.opacity * 100) + "%"
                        value: root.settings.opacity
                        from: 0.05
                        to: 1
                        stepSize: 0.01
                        onMoved: (value) => root.store.watermark.settings.opacity = value
                    }

                    RowLayout {
                        objectName: "colourRow"
                        spacing: 8
                        // A logo keeps its own colours.
                        enabled: !root.logoChosen
                        Layout.fillWidth: true

                        Label {
                            id: colourLabel
                            text: root.store.texts.text("文字颜色")
                            font.pointSize: Theme.bodyPointSize * 12 / 13
                            Layout.fillWidth: true
                        }
                        Button {
                            objectName: "colourWell"
                            implicitWidth: 52
                            implicitHeight: 28
                            padding: 5
                            Accessible.name: colourLabel.text
                            contentItem: Rectangle {
                                radius: 3
                                color: Qt.rgba(root.settings.red, root.settings.green,
                                               root.settings.blue, 1)
                                border.color: Theme.divider
                                opacity: parent.enabled ? 1 : 0.35
                            }
                            onClicked: colourDialog.open()
                            Accessible.onPressAction: if (enabled) clicked()
                            Accessible.description: colourCaption.visible ? colourCaption.text : ""
                        }
                    }
                    Caption {
                        id: colourCaption
                        objectName: "colourCaption"
                        visible: root.logoChosen
                        text: root.store.texts.text("文字颜色不适用于标志，标志保留自身的颜色。")
                    }
                }

                FormSection {
                    visible: !root.imageOptionsShown && root.pdfSelected
                    title: root.store.texts.text("PDF 保存与压缩")

                    RowLayout {
                        spacing: 8
                        Layout.fillWidth: true

                        Label {
                            id: pdfModeLabel
                            text: root.store.texts.text("保存方式")
                            Layout.fillWidth: true
                        }
                        ComboBox {
                            objectName: "pdfModePicker"
                            model: root.store.output.pdfCompressionChoices
                            textRole: "label"
                            valueRole: "value"
                            currentIndex: root.store.output.pdfCompression
                            onActivated: root.store.output.pdfCompression = currentValue
                            Accessible.name: pdfModeLabel.text
                            Layout.preferredWidth: 150
                        }
                    }
                    Caption {
                        text: root.store.texts.text("无损优化仅整理结构和压缩数据流，不降低图片画质，不把文字转成图片。体积变化取决于文件；添加水印后仍可能比原文件更大。")
                    }

                    RowLayout {
                        spacing: 8
                        Layout.fillWidth: true

                        Label {
                            id: pdfWatermarkLabel
                            text: root.store.texts.text("水印形式")
                            Layout.fillWidth: true
                        }
                        ComboBox {
                            objectName: "pdfWatermarkPicker"
                            model: root.store.output.pdfWatermarkChoices
                            textRole: "label"
                            valueRole: "value"
                            currentIndex: root.store.output.pdfWatermark
                            onActivated: root.store.output.pdfWatermark = currentValue
                            Accessible.name: pdfWatermarkLabel.text
                            Accessible.description: pdfWatermarkCaption.text
                            Layout.preferredWidth: 150
                        }
                    }
                    Caption {
                        id: pdfWatermarkCaption
                        objectName: "pdfWatermarkCaption"
                        text: root.store.output.pdfWatermarkCaption
                    }
                }

                ProtectionSection {
                    objectName: "protectionSection"
                    store: root.store
                    visible: !root.imageOptionsShown && root.pdfSelected
                }
            }
        }
    }

    ColorDialog {
        id: colourDialog
        objectName: "colourDialog"
        title: root.store.texts.text("文字颜色")
        selectedColor: Qt.rgba(root.settings.red, root.settings.green, root.settings.blue, 1)
        onAccepted: {
            const colour = selectedColor
            if (!colour.valid)
                return
            // Three assignments, red first, as every writer of the colour does.
            root.store.watermark.settings.red = colour.r
            root.store.watermark.settings.green = colour.g
            root.store.watermark.settings.blue = colour.b
        }
    }
}
