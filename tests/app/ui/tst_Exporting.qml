import QtQuick
import QtTest
import Quillary

// The main window while an export runs and after it: progress, cancelling, the summary.
Item {
    id: window
    width: 1320
    height: 820

    Component {
        id: contentComponent
        ContentView {
            anchors.fill: parent
            store: testStore
        }
    }

    Item {
        id: dragSource
        width: 10
        height: 10
        Drag.dragType: Drag.Internal
        Drag.hotSpot: Qt.point(5, 5)
    }

    TestCase {
        name: "Exporting"
        when: windowShown
        // Milliseconds a wait may take on a loaded machine; it ends as soon as the condition holds.
        readonly property int patience: 60000

        property var view

        function t(key, args) { return testStore.texts.text(key, args || []) }
        function part(name) { return findChild(view, name) }

        function open(urls) {
            testStore.files.enqueue(urls)
            tryCompare(testStore.files, "isLoading", false, patience)
            compare(testStore.files.sourceCount, urls.length)
        }

        function init() {
            testStore.files.clearSources()
            view = createTemporaryObject(contentComponent, window)
            verify(view)
        }

        function test_exportThenSummary() {
            open([fixtures.image("a.jpg", 1600, 1200), fixtures.image("b.jpg", 1600, 1200)])
            testStore.exporter.exportDocument()
            compare(testStore.dialogs.panel.kind, "folder")
            testStore.dialogs.answerPanel([fixtures.folder("batch")])
            verify(testStore.exporter.isExporting)

            compare(part("statusBar").mode, "exporting")
            verify(part("exportProgress").visible)
            compare(part("exportProgressText").text, testStore.exporter.progress < 1
                    ? t("正在生成水印…") : t("正在保存文件…"))
            verify(part("cancelExportButton").visible)
            verify(!part("addButton").enabled)
            verify(!part("exportButton").enabled)
            verify(!part("fileList").enabled)
            verify(!testStore.files.drop([fixtures.image("late.jpg", 100, 100)]))
            dragSource.Drag.keys = ["text/uri-list"]
            dragSource.x = 600
            dragSource.y = 400
            dragSource.Drag.active = true
            wait(50)
            compare(view.dropTargeted, false) // a drag is not taken during an export
            dragSource.Drag.cancel()
            dragSource.Drag.active = false
            grabImage(view).save("screenshots/main-window-exporting.png")

            tryCompare(testStore.exporter, "isExporting", false, patience)
            compare(part("statusBar").mode, "summary")
            verify(part("successMark").visible)
            compare(part("summaryText").text, testStore.exporter.exportSummary)
            verify(part("summaryText").text !== "")
            verify(part("revealButton").visible)
            compare(fixtures.filesIn("batch").length, 2)

            // Opening more files clears the summary.
            testStore.files.enqueue([fixtures.image("more.jpg", 200, 200)])
            tryCompare(testStore.files, "isLoading", false, patience)
            compare(part("statusBar").mode, "idle")
        }

        function test_cancelButtonStopsTheExport() {
            var files = []
            for (var i = 0; i < 6; ++i)
                files.push(fixtures.image("large" + i + ".jpg", 4000, 3000))
            open(files)
            testStore.exporter.exportDocument()
            testStore.dialogs.answerPanel([fixtures.folder("cancelled")])
            verify(testStore.exporter.isExporting)
            mouseClick(part("cancelExportButton"))
            tryCompare(testStore.exporter, "isExporting", false, patience)
            verify(testStore.exporter.exportResult.cancelled)
            verify(fixtures.filesIn("cancelled").length < 6)
        }

    }
}
