import QtQuick
import QtTest
import Quillary
import Quillary.Store

// The main window's content against a real store: the empty window, one picture, a PDF,
// several files, loading, the error alert and dragging files over it.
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

    Component {
        id: spyComponent
        SignalSpy {}
    }

    // Drags over the window, as a file manager would. (Qt Quick's own drags carry no
    // addresses, so dropping real files is left to the store's tests.)
    Item {
        id: dragSource
        width: 10
        height: 10
        Drag.dragType: Drag.Internal
        Drag.hotSpot: Qt.point(5, 5)
    }

    TestCase {
        name: "ContentView"
        when: windowShown
        // Milliseconds a wait may take on a loaded machine; it ends as soon as the condition holds.
        readonly property int patience: 60000

        property var view
        property string firstLanguage: testStore.language.languageId

        function t(key, args) { return testStore.texts.text(key, args || []) }
        function part(name) { return findChild(view, name) }

        function open(urls) {
            testStore.files.enqueue(urls)
            tryCompare(testStore.files, "isLoading", false, patience)
            compare(testStore.files.sourceCount, urls.length)
        }

        function cleanup() {
            dragSource.Drag.active = false
            testStore.language.languageId = firstLanguage
        }

        function init() {
            testStore.files.clearSources()
            testStore.watermark.resetSettings()
            testStore.output.resetImageOptions()
            testStore.dialogs.error = ""
            view = createTemporaryObject(contentComponent, window)
            verify(view)
        }

        function test_empty() {
            verify(!part("fileList").visible)
            compare(view.minimumWidth, 960)
            compare(part("statusBar").mode, "idle")
            verify(part("privacyMark").visible)
            compare(part("privacyText").text, t("文件仅在本机处理 · 导出为新副本"))
            compare(part("exportButton").text, t("导出副本"))
            verify(!part("exportButton").enabled)
            verify(part("addButton").enabled)
            verify(!part("scopeText").visible)
            verify(part("emptyState").visible)
            grabImage(view).save("screenshots/main-window-empty.png")
        }

        function test_settingsButtonAsksForTheSettingsWindow() {
            var spy = createTemporaryObject(spyComponent, window, {target: view,
                                                                   signalName: "settingsRequested"})
            compare(part("settingsButton").text, t("设置"))
            mouseClick(part("settingsButton"))
            compare(spy.count, 1)
        }

        function test_oneImage() {
            open([fixtures.image("photo.jpg", 400, 300)])
            verify(part("fileList").visible)
            compare(view.minimumWidth, 1180)
            compare(part("exportButton").text, t("导出副本"))
            verify(part("exportButton").enabled)
            verify(!part("scopeText").visible)
            verify(!part("emptyState").visible)
        }

        function test_pdfOfTwelvePages() {
            open([fixtures.pdf("report.pdf", 12)])
            compare(part("exportButton").text, t("导出副本"))
            verify(part("scopeText").visible)
            compare(part("scopeText").text, t("导出全部 %@ 页", [12]))
        }

        function test_threeFiles() {
            open([fixtures.image("a.jpg", 320, 200), fixtures.image("b.png", 200, 320),
                  fixtures.pdf("c.pdf", 3)])
            compare(part("exportButton").text, t("导出全部（%@）", [3]))
            compare(part("scopeText").text, t("统一设置 · 导出全部 %@ 个文件", [3]))
            compare(view.minimumWidth, 1180)
            compare(part("fileCountText").text, t("文件 · %@", [3]))
            waitForRendering(view, patience)
            grabImage(view).save("screenshots/main-window-three-files.png")
        }

        function test_tabFollowsTheLayout() {
            open([fixtures.image("a.jpg", 320, 200), fixtures.pdf("b.pdf", 3)])
            testStore.files.selectedUrl = testStore.files.sources.data(testStore.files.sources.index(1, 0),
                                                           SourceListModel.UrlRole)
            var expected = ["addButton", "settingsButton", "exportButton", "addFilesButton",
                            "fileListView", "removeSelectedButton", "clearButton",
                            "showOriginalButton", "nextPageButton", "resetButton",
                            "watermarkTextEditor"]
            var item = part("addButton")
            var reached = [item.objectName]
            // Walks one round of the chain; items not listed (Reset, scroll bars) are passed.
            for (var i = 0; i < 40; ++i) {
                item = item.nextItemInFocusChain(true)
                if (item === part("addButton"))
                    break
                if (expected.indexOf(item.objectName) >= 0 && reached.indexOf(item.objectName) < 0)
                    reached.push(item.objectName)
            }
            compare(reached, expected)
        }

        function test_languageDirection_data() {
            return [
                { tag: "English", language: "en", mirrored: false },
                { tag: "Arabic", language: "ar", mirrored: true },
                { tag: "Hebrew", language: "he", mirrored: true },
            ]
        }

        // Right-to-left languages mirror the panes: the file list on the right, the settings
        // on the left; the watermark text stays as typed.
        function test_languageDirection(data) {
            testStore.language.languageId = data.language
            testStore.watermark.settings.text = "CONFIDENTIAL"
            open([fixtures.image("a.jpg", 320, 200)])
            waitForRendering(view, patience)
            function left(name) { return part(name).mapToItem(view, 0, 0).x }
            compare(left("fileList") > left("previewPane"), data.mirrored)
            compare(left("settingsPanel") < left("previewPane"), data.mirrored)
            compare(part("watermarkTextEditor").text, "CONFIDENTIAL")
            if (data.language === "ar")
                grabImage(view).save("screenshots/main-window-arabic.png")
        }

        function test_blankTextDisablesExport() {
            open([fixtures.image("a.jpg", 320, 200)])
            testStore.watermark.settings.text = " \n "
            verify(!part("exportButton").enabled)
        }

        function test_loading() {
            open([fixtures.image("first.jpg", 320, 200)])
            testStore.files.enqueue([fixtures.image("second.jpg", 320, 200)])
            compare(part("statusBar").mode, "loading")
            verify(part("loadingIndicator").visible)
            compare(part("loadingText").text, t("正在读取文件…"))
            verify(!part("fileList").enabled)
            verify(!part("exportButton").enabled)
            tryCompare(testStore.files, "isLoading", false, patience)
            compare(part("statusBar").mode, "idle")
            verify(part("fileList").enabled)
        }

        function test_errorAlert() {
            var alert = part("errorAlert")
            verify(!alert.opened)
            testStore.dialogs.error = "The disk is full."
            tryCompare(alert, "opened", true, patience)
            compare(alert.title, t("无法完成操作"))
            compare(findChild(alert.contentItem, "errorMessage").text, "The disk is full.")
            var ok = findChild(alert.footer, "errorOkButton")
            compare(ok.text, t("好"))
            mouseClick(ok)
            tryCompare(alert, "opened", false, patience)
            compare(testStore.dialogs.error, "")
        }

        function test_errorAlertClosedWithEscape() {
            var alert = part("errorAlert")
            testStore.dialogs.error = "Another failure."
            tryCompare(alert, "opened", true, patience)
            keyClick(Qt.Key_Escape)
            tryCompare(alert, "opened", false, patience)
            compare(testStore.dialogs.error, "")
        }

        function dragFilesOver(x, y) {
            dragSource.Drag.keys = ["text/uri-list"]
            dragSource.x = x
            dragSource.y = y
            dragSource.Drag.active = true
        }

        function test_draggingFilesDrawsTheFrameUntilTheyLeave() {
            verify(!part("dropFrame").visible)
            dragFilesOver(600, 400)
            tryCompare(view, "dropTargeted", true, patience)
            verify(part("dropFrame").visible)
            dragSource.x = -500
            tryCompare(view, "dropTargeted", false, patience)
            verify(!part("dropFrame").visible)
            dragSource.Drag.cancel()
        }

        function test_droppingRemovesTheFrame() {
            dragFilesOver(600, 400)
            tryCompare(view, "dropTargeted", true, patience)
            dragSource.Drag.drop()
            compare(view.dropTargeted, false)
        }

        function test_otherDragsAreNotTaken() {
            dragSource.Drag.keys = ["text/plain"]
            dragSource.x = 600
            dragSource.y = 400
            dragSource.Drag.active = true
            wait(50)
            compare(view.dropTargeted, false)
            dragSource.Drag.cancel()
        }
    }
}
