import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// "Protect copies" in the PDF section: off by default; when on, where the open password comes
// from (two password fields for one typed password) and what the copies allow, each with a
// caption. Passwords typed here stay in the store's memory.
FormSection {
    id: root

    required property WatermarkStore store
    readonly property var protection: store.protection

    title: root.store.texts.text("保护副本")

    Switch {
        objectName: "protectSwitch"
        text: root.store.texts.text("保护副本")
        checked: root.protection.enabled
        onCheckedChanged: if (checked !== root.protection.enabled) root.protection.enabled = checked
        Accessible.name: text
        Accessible.description: protectCaption.text
        Layout.fillWidth: true
    }
    Caption {
        id: protectCaption
        text: root.store.texts.text("加密 PDF 副本（AES-256）。图片无法加密，照常导出。")
    }

    ColumnLayout {
        visible: root.protection.enabled
        spacing: 8
        Layout.fillWidth: true

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Label {
                id: openPasswordLabel
                text: root.store.texts.text("打开密码")
                Layout.fillWidth: true
            }
            ComboBox {
                objectName: "openPasswordPicker"
                model: root.protection.openPasswordChoices
                textRole: "label"
                valueRole: "value"
                currentIndex: root.protection.openPassword
                onActivated: root.protection.openPassword = currentValue
                Accessible.name: openPasswordLabel.text
                Accessible.description: passwordCaption.text
                Layout.preferredWidth: 150
            }
        }
        TextField {
            objectName: "passwordField"
            visible: root.protection.openPassword === 1
            echoMode: TextInput.Password
            placeholderText: root.store.texts.text("密码")
            text: root.protection.password
            onTextEdited: root.protection.password = text
            Accessible.name: placeholderText
            Layout.fillWidth: true
        }
        TextField {
            objectName: "passwordAgainField"
            visible: root.protection.openPassword === 1
            echoMode: TextInput.Password
            placeholderText: root.store.texts.text("再次输入密码")
            text: root.protection.passwordAgain
            onTextEdited: root.protection.passwordAgain = text
            Accessible.name: placeholderText
            Layout.fillWidth: true
        }
        Caption {
            id: passwordCaption
            objectName: "passwordCaption"
            visible: text.length > 0
            text: root.protection.passwordCaption
            color: root.protection.passwordProblem ? "#c0392b" : palette.placeholderText
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Label {
                id: printLabel
                text: root.store.texts.text("打印")
                Layout.fillWidth: true
            }
            ComboBox {
                objectName: "printPicker"
                model: root.protection.printChoices
                textRole: "label"
                valueRole: "value"
                currentIndex: root.protection.print
                onActivated: root.protection.print = currentValue
                Accessible.name: printLabel.text
                Layout.preferredWidth: 150
            }
        }
        CheckBox {
            objectName: "allowCopy"
            text: root.store.texts.text("复制文字和图像")
            checked: root.protection.allowCopy
            onCheckedChanged: if (checked !== root.protection.allowCopy) root.protection.allowCopy = checked
            Accessible.name: text
        }
        CheckBox {
            objectName: "allowEdit"
            text: root.store.texts.text("编辑内容")
            checked: root.protection.allowEdit
            onCheckedChanged: if (checked !== root.protection.allowEdit) root.protection.allowEdit = checked
            Accessible.name: text
        }
        CheckBox {
            objectName: "allowComment"
            text: root.store.texts.text("添加批注")
            checked: root.protection.allowComment
            onCheckedChanged: if (checked !== root.protection.allowComment) root.protection.allowComment = checked
            Accessible.name: text
        }
        CheckBox {
            objectName: "allowForms"
            text: root.store.texts.text("填写表单")
            checked: root.protection.allowForms
            onCheckedChanged: if (checked !== root.protection.allowForms) root.protection.allowForms = checked
            Accessible.name: text
        }
        CheckBox {
            objectName: "allowAssemble"
            text: root.store.texts.text("组合页面")
            checked: root.protection.allowAssemble
            onCheckedChanged: if (checked !== root.protection.allowAssemble) root.protection.allowAssemble = checked
            Accessible.name: text
        }
        // Always on: the AES-256 security handler lets screen readers extract the text.
        CheckBox {
            objectName: "allowAccessibility"
            text: root.store.texts.text("辅助功能提取")
            checked: true
            enabled: false
            Accessible.name: text
        }
        Caption {
            objectName: "permissionsCaption"
            text: root.protection.permissionsCaption
        }
    }
}
