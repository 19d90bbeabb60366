import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// The watermark settings beside the preview. For now the watermark text and the reset;
// the full panel follows.
Pane {
    id: root

    required property WatermarkStore store

    padding: 20

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true

                Label {
                    text: root.store.texts.text("编辑设置")
                    font.bold: true
                    Layout.fillWidth: true
                }
                Label {
                    text: root.store.texts.text("修改后即时预览")
                    font.pointSize: Theme.captionPointSize
                    color: Theme.secondaryText
                    Layout.fillWidth: true
                }
            }
            Button {
                text: root.store.texts.text("重置")
                font.pointSize: Theme.captionPointSize
                onClicked: root.store.resetSettings()
            }
        }

        Label {
            id: textLabel
            text: root.store.texts.text("水印文字")
            font.bold: true
        }
        TextArea {
            objectName: "watermarkTextField"
            text: root.store.settings.text
            placeholderText: root.store.texts.text("请输入需要添加的文字")
            wrapMode: TextEdit.Wrap
            Accessible.name: textLabel.text
            Layout.fillWidth: true
            Layout.preferredHeight: 84
            background: Rectangle {
                color: palette.base
                radius: 2
                border.color: parent.activeFocus ? palette.highlight : Theme.divider
            }
            onTextChanged: {
                if (text !== root.store.settings.text)
                    root.store.settings.text = text
            }
        }

        Item { Layout.fillHeight: true }
    }
}
