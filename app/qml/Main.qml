import QtQuick
import QtQuick.Controls
import Quillary.Store

// The main window with its menus, the file dialogs and the settings window. Closing the
// main window quits.
ApplicationWindow {
    id: window

    required property WatermarkStore store

    title: "Quillary"
    width: 1320
    height: 820
    minimumWidth: content.minimumWidth
    minimumHeight: content.minimumHeight + menuBar.implicitHeight
    visible: true
    locale: Qt.locale(store.language.localeName)

    property Window settingsWindow: null

    function showSettings() {
        if (!settingsWindow)
            settingsWindow = settingsComponent.createObject(window)
        settingsWindow.show()
        settingsWindow.raise()
        settingsWindow.requestActivate()
    }

    onClosing: Qt.quit()

    menuBar: MenuBar {
        LayoutMirroring.enabled: window.store.language.rightToLeft
        LayoutMirroring.childrenInherit: true

        Menu {
            title: window.store.texts.text("文件")

            Action {
                objectName: "openAction"
                text: window.store.texts.text("打开图片或 PDF…")
                shortcut: "Ctrl+O"
                enabled: !window.store.exporter.isExporting
                onTriggered: window.store.files.openFiles()
            }
            Action {
                objectName: "exportAction"
                text: window.store.texts.text("导出水印副本…")
                shortcut: "Ctrl+Shift+S"
                enabled: window.store.exporter.canExportAll
                onTriggered: window.store.exporter.exportDocument()
            }
            MenuSeparator {}
            Action {
                text: window.store.texts.text("退出")
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
        Menu {
            title: window.store.texts.text("编辑")

            Action {
                objectName: "settingsAction"
                text: window.store.texts.text("设置…")
                shortcut: "Ctrl+,"
                onTriggered: window.showSettings()
            }
        }
    }

    ContentView {
        id: content
        anchors.fill: parent
        focus: true
        store: window.store
        onSettingsRequested: window.showSettings()
    }

    // The file dialogs and the settings window are made when first needed, so that the
    // main window shows sooner.
    Loader {
        id: dialogs
    }
    Connections {
        target: window.store.dialogs
        enabled: dialogs.status === Loader.Null
        function onPanelChanged() {
            dialogs.setSource("PanelDialogs.qml", {store: window.store})
        }
    }

    Component {
        id: settingsComponent

        ApplicationWindow {
            objectName: "settingsWindow"

            title: window.store.texts.text("设置")
            width: 580
            height: 400
            minimumWidth: 480
            minimumHeight: 360
            locale: window.locale

            AppSettingsView {
                anchors.fill: parent
                store: window.store
            }

            Shortcut {
                sequences: [StandardKey.Close, "Escape"]
                onActivated: close()
            }
            Shortcut {
                sequences: [StandardKey.Quit]
                onActivated: Qt.quit()
            }
        }
    }
}
