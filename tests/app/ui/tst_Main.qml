import QtQuick
import QtTest
import Quillary

// The main window's menu commands: when they are enabled and which dialog they ask for,
// its size limits, and the settings window.
Item {
    id: holder

    Component {
        id: mainComponent
        Main {
            store: testStore
        }
    }

    TestCase {
        name: "Main"
        when: windowShown
        // Milliseconds a wait may take on a loaded machine; it ends as soon as the condition holds.
        readonly property int patience: 60000

        property var window

        function t(key, args) { return testStore.texts.text(key, args || []) }
        function action(name) { return findChild(window.menuBar, name) }

        function open(urls) {
            testStore.files.enqueue(urls)
            tryCompare(testStore.files, "isLoading", false, patience)
            compare(testStore.files.sourceCount, urls.length)
        }

        function init() {
            testStore.files.clearSources()
            testStore.watermark.resetSettings()
            window = createTemporaryObject(mainComponent, null)
            verify(window)
        }

        function test_windowAndMenus() {
            compare(window.title, "Quillary")
            compare(window.width, 1320)
            compare(window.height, 820)
            compare(window.minimumWidth, 960)
            verify(window.minimumHeight > 720) // the content's 720 under the menus and toolbar
            compare(window.menuBar.menus[0].title, t("文件"))
            compare(window.menuBar.menus[1].title, t("编辑"))
            compare(action("openAction").text, t("打开图片或 PDF…"))
            compare(action("exportAction").text, t("导出水印副本…"))
            compare(action("settingsAction").text, t("设置…"))
            compare(action("traceAction").text, t("追踪副本…"))
            compare(action("copiesSentAction").text, t("已发送的副本"))

            open([fixtures.image("a.jpg", 300, 200)])
            compare(window.minimumWidth, 1180)
        }

        function test_exportAsksForOneFileOrAFolder() {
            verify(!action("exportAction").enabled) // no file
            open([fixtures.image("one.jpg", 300, 200)])
            verify(action("exportAction").enabled)
            action("exportAction").trigger()
            compare(testStore.dialogs.panel.kind, "save")
            testStore.dialogs.answerPanel([])

            testStore.watermark.settings.text = "  "
            verify(!action("exportAction").enabled) // blank watermark text
            testStore.watermark.resetSettings()

            open([fixtures.image("one.jpg", 300, 200), fixtures.image("two.jpg", 300, 200)])
            action("exportAction").trigger()
            compare(testStore.dialogs.panel.kind, "folder")
            testStore.dialogs.answerPanel([])
        }

        function test_openIsDisabledDuringAnExport() {
            verify(action("openAction").enabled)
            open([fixtures.image("big.jpg", 3000, 2000)])
            testStore.exporter.exportDocument()
            testStore.dialogs.answerPanel([fixtures.folder("menu-export")])
            verify(testStore.exporter.isExporting)
            verify(!action("openAction").enabled)
            tryCompare(testStore.exporter, "isExporting", false, patience)
            verify(action("openAction").enabled)
        }

        function test_traceAndCopiesSentOpenTheirDialogs() {
            for (const [name, dialogName] of [["traceAction", "traceDialog"],
                                              ["copiesSentAction", "copiesSentDialog"]]) {
                verify(action(name).enabled)
                action(name).trigger()
                const dialog = findChild(window, dialogName)
                verify(dialog)
                tryCompare(dialog, "opened", true)
                dialog.close()
                tryCompare(dialog, "opened", false)
            }
        }

        function test_settingsWindowOpensOnce() {
            verify(window.settingsWindow === null)
            action("settingsAction").trigger()
            verify(window.settingsWindow !== null)
            tryCompare(window.settingsWindow, "visible", true, patience)
            compare(window.settingsWindow.title, t("设置"))
            var first = window.settingsWindow
            window.showSettings()
            compare(window.settingsWindow, first)
            first.close()
        }
    }
}
