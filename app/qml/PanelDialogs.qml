import QtQuick
import QtQuick.Dialogs
import Quillary.Store

// The file dialogs the store asks for through its `panel`, answered with answerPanel():
// the desktop's own dialogs where a platform theme offers them, Qt's otherwise.
Item {
    id: root

    required property WatermarkStore store
    readonly property var panel: store.dialogs.panel

    function openPanel() {
        switch (panel.kind) {
        case "open":
            openDialog.open()
            break
        case "openFile":
            openFileDialog.open()
            break
        case "save":
            saveDialog.currentFolder = panel.folder
            saveDialog.selectedFile = panel.suggestedFile
            saveDialog.open()
            break
        case "folder":
            folderDialog.open()
            break
        default:
            openDialog.close()
            openFileDialog.close()
            saveDialog.close()
            folderDialog.close()
        }
    }

    Connections {
        target: root.store.dialogs
        function onPanelChanged() { root.openPanel() }
    }
    // Made on the first request, which is then already waiting.
    Component.onCompleted: openPanel()

    FileDialog {
        id: openDialog
        fileMode: FileDialog.OpenFiles
        title: root.panel.title
        acceptLabel: root.panel.acceptLabel
        nameFilters: root.panel.nameFilters
        onAccepted: root.store.dialogs.answerPanel(selectedFiles)
        onRejected: root.store.dialogs.answerPanel([])
    }

    FileDialog {
        id: openFileDialog
        fileMode: FileDialog.OpenFile
        title: root.panel.title
        acceptLabel: root.panel.acceptLabel
        nameFilters: root.panel.nameFilters
        onAccepted: root.store.dialogs.answerPanel([selectedFile])
        onRejected: root.store.dialogs.answerPanel([])
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        title: root.panel.title
        acceptLabel: root.panel.acceptLabel
        nameFilters: root.panel.nameFilters
        onAccepted: root.store.dialogs.answerPanel([selectedFile])
        onRejected: root.store.dialogs.answerPanel([])
    }

    FolderDialog {
        id: folderDialog
        title: root.panel.title
        acceptLabel: root.panel.acceptLabel
        onAccepted: root.store.dialogs.answerPanel([selectedFolder])
        onRejected: root.store.dialogs.answerPanel([])
    }
}
