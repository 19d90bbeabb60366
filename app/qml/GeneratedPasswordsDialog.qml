import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// The open passwords generated for the copies of the last export, shown once: each copy with
// its password and a Copy button, then "Copy all" and "Save as CSV…". Closing forgets them.
Dialog {
    id: root

    required property WatermarkStore store
    readonly property var passwords: store.exporter.generatedPasswords

    objectName: "generatedPasswordsDialog"
    title: root.store.texts.text("生成的打开密码")
    modal: true
    width: Math.min(parent ? parent.width - 80 : 640, 640)
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape
    onClosed: root.passwords.clear()

    // Opened by every export that generated passwords; closing forgets them.
    Connections {
        target: root.passwords
        function onCountChanged() {
            if (root.passwords.count > 0)
                root.open()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Label {
            text: root.store.texts.text("这些密码只显示这一次，不会保存。关闭前请复制或另存为 CSV。")
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        ListView {
            objectName: "generatedPasswordsList"
            model: root.passwords
            clip: true
            implicitHeight: Math.min(contentHeight, 320)
            Layout.fillWidth: true
            Accessible.name: root.title
            delegate: RowLayout {
                required property int index
                required property string file
                required property string password
                width: ListView.view.width
                spacing: 12
                Label {
                    text: parent.file
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
                TextField {
                    objectName: "password_" + parent.index
                    text: parent.password
                    readOnly: true
                    selectByMouse: true
                    font.family: "monospace"
                    Accessible.name: root.store.texts.text("打开密码") + " " + parent.file
                    Layout.preferredWidth: 260
                }
                Button {
                    objectName: "copyPassword_" + parent.index
                    text: root.store.texts.text("复制")
                    onClicked: root.passwords.copy(parent.index)
                    Accessible.name: text + " " + parent.file
                }
            }
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Button {
                objectName: "copyAllPasswords"
                text: root.store.texts.text("全部复制")
                onClicked: root.passwords.copyAll()
            }
            Button {
                objectName: "savePasswordsCsv"
                text: root.store.texts.text("另存为 CSV…")
                onClicked: root.passwords.saveAsCsv()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "closePasswords"
                text: root.store.texts.text("关闭")
                onClicked: root.close()
            }
        }
    }
}
