import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// The preset picker at the top of the settings panel: choosing a preset applies it; the menu
// beside it saves the set-up as a preset and updates, renames, deletes, exports or imports
// one. A deleted preset can be brought back from the line that says so.
ColumnLayout {
    id: root

    required property WatermarkStore store
    readonly property PresetController presets: store.presets
    readonly property bool chosen: presets.currentIndex >= 0

    spacing: 6

    RowLayout {
        spacing: 6
        Layout.fillWidth: true

        ComboBox {
            id: picker
            objectName: "presetPicker"
            model: root.presets.presets
            textRole: "label"
            currentIndex: root.presets.currentIndex
            displayText: root.presets.title
            Layout.fillWidth: true
            Accessible.name: root.store.texts.text("预设")
            Accessible.description: root.presets.title
            // A preset saved meanwhile by the command line shows when the list opens.
            popup.onAboutToShow: root.presets.refresh()
            onActivated: (index) => {
                root.presets.apply(index)
                currentIndex = Qt.binding(() => root.presets.currentIndex)
            }
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                width: picker.width
                text: modelData.label
                enabled: !modelData.damaged
                highlighted: picker.highlightedIndex === index
                ToolTip.text: modelData.reason
                ToolTip.visible: hovered && modelData.damaged
                Accessible.description: modelData.reason
            }
        }

        Button {
            id: menuButton
            objectName: "presetMenuButton"
            icon.name: "open-menu-symbolic"
            icon.color: palette.buttonText
            display: AbstractButton.IconOnly
            text: root.store.texts.text("预设操作")
            Layout.preferredWidth: implicitHeight + 8
            Accessible.name: text
            onClicked: presetMenu.popup(menuButton, 0, menuButton.height)
            Accessible.onPressAction: if (enabled) clicked()
            ToolTip.text: text
            ToolTip.visible: hovered
            ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
        }
    }

    RowLayout {
        objectName: "presetUndoBar"
        visible: root.presets.deletedName !== ""
        spacing: 6
        Layout.fillWidth: true

        Label {
            text: root.store.texts.text("已删除预设“%@”。", [root.presets.deletedName])
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
        Button {
            objectName: "presetUndoButton"
            text: root.store.texts.text("撤销")
            onClicked: root.presets.undoDelete()
            Accessible.onPressAction: if (enabled) clicked()
        }
    }

    Menu {
        id: presetMenu
        objectName: "presetMenu"

        MenuItem {
            objectName: "savePresetItem"
            text: root.store.texts.text("另存为预设…")
            onTriggered: nameDialog.ask("save")
        }
        MenuItem {
            objectName: "updatePresetItem"
            text: root.store.texts.text("更新")
            enabled: root.chosen && root.presets.changed
            onTriggered: root.presets.update()
        }
        MenuItem {
            objectName: "renamePresetItem"
            text: root.store.texts.text("重命名…")
            enabled: root.chosen
            onTriggered: nameDialog.ask("rename")
        }
        MenuItem {
            objectName: "deletePresetItem"
            text: root.store.texts.text("删除")
            enabled: root.chosen
            onTriggered: root.presets.deleteCurrent()
        }
        MenuSeparator {}
        MenuItem {
            objectName: "exportPresetItem"
            text: root.store.texts.text("导出…")
            enabled: root.chosen
            onTriggered: root.presets.exportCurrent()
        }
        MenuItem {
            objectName: "importPresetItem"
            text: root.store.texts.text("导入…")
            onTriggered: root.presets.importPreset()
        }
    }

    // Asks for a name: a new preset's (with or without the recipients) or the chosen one's.
    Dialog {
        id: nameDialog
        objectName: "presetNameDialog"

        property string mode: "save"
        readonly property string problem: nameField.text.length > 0
                                          ? root.presets.nameProblem(nameField.text) : ""
        readonly property bool taken: (root.presets.presets, root.presets.exists(nameField.text))
                                      && nameField.text !== root.presets.currentName

        function ask(newMode) {
            mode = newMode
            nameField.text = mode === "rename" ? root.presets.currentName : ""
            recipientsBox.checked = false
            open()
            nameField.selectAll()
            nameField.forceActiveFocus()
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        contentWidth: 380
        title: mode === "rename" ? root.store.texts.text("重命名预设")
                                 : root.store.texts.text("另存为预设")

        ColumnLayout {
            width: nameDialog.availableWidth
            spacing: 8

            Label {
                text: root.store.texts.text("预设名称")
            }
            TextField {
                id: nameField
                objectName: "presetNameField"
                Layout.fillWidth: true
                Accessible.name: root.store.texts.text("预设名称")
                onAccepted: if (saveButton.enabled) nameDialog.accept()
            }
            CheckBox {
                id: recipientsBox
                objectName: "presetRecipientsBox"
                visible: nameDialog.mode === "save"
                text: root.store.texts.text("包含收件人")
            }
            Label {
                objectName: "presetNameCaption"
                text: nameDialog.problem !== "" ? nameDialog.problem
                      : nameDialog.taken ? (nameDialog.mode === "rename"
                                            ? root.store.texts.text("已有名为“%@”的预设。", [nameField.text])
                                            : root.store.texts.text("已有同名预设，保存将替换它。"))
                      : ""
                visible: text !== ""
                wrapMode: Text.Wrap
                color: nameDialog.problem !== "" || nameDialog.mode === "rename" ? Theme.warning : palette.windowText
                Layout.fillWidth: true
            }
        }

        footer: DialogButtonBox {
            Button {
                text: root.store.texts.text("取消")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                id: saveButton
                objectName: "presetNameSaveButton"
                text: nameDialog.mode === "rename" ? root.store.texts.text("重命名")
                                                   : root.store.texts.text("保存")
                enabled: nameField.text.length > 0 && nameDialog.problem === ""
                         && !(nameDialog.mode === "rename" && nameDialog.taken)
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        onAccepted: {
            if (mode === "rename")
                root.presets.rename(nameField.text)
            else
                root.presets.saveAs(nameField.text, recipientsBox.checked)
        }
    }
}
