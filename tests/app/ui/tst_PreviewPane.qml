import QtQuick
import QtTest
import Quillary
import Quillary.Store
import Quillary.Testing

Item {
    id: window
    width: 900
    height: 760

    // A pane on its own store; both go together at the end of a test.
    Component {
        id: paneComponent
        Item {
            readonly property alias pane: pane
            anchors.fill: parent
            PreviewPane {
                id: pane
                anchors.fill: parent
                store: ownStore
            }
            TestStore {
                id: ownStore
                language.languageId: "en"
            }
        }
    }

    TestCase {
        name: "PreviewPane"
        when: windowShown

        // Milliseconds a wait may take on a loaded machine; it ends as soon as the condition holds.
        readonly property int patience: 60000

        function makePane(urls) {
            const pane = createTemporaryObject(paneComponent, window).pane
            const store = pane.store
            store.files.enqueue(urls)
            tryCompare(store.files, "isLoading", false, patience)
            verify(store.files.selectedSource.present)
            return pane
        }

        function waitForRun(pane) {
            tryVerify(() => !pane.run.rendering && pane.run.hasImage
                            && (pane.store.files.selectedSource.isPDF || pane.store.output.currentPreparedImage.present),
                      patience)
        }

        function test_emptyListShowsTheInvitation() {
            const pane = createTemporaryObject(paneComponent, window).pane
            verify(findChild(pane, "emptyState").visible)
            verify(!findChild(pane, "selectedState").visible)
            verify(findChild(pane, "chooseFilesButton").visible)
        }

        function test_pdfPageNavigation() {
            const pane = makePane([fixtures.pdf("three.pdf", 3)])
            const store = pane.store
            const previous = findChild(pane, "previousPageButton")
            const next = findChild(pane, "nextPageButton")
            const pageText = findChild(pane, "pageText")
            waitForRun(pane)
            verify(!findChild(pane, "liveSizeView").visible, "no size box for a PDF")
            verify(!previous.enabled)
            verify(next.enabled)
            compare(pageText.text, store.texts.text("第 %@ / %@ 页", [1, 3]))

            mouseClick(next)
            mouseClick(next)
            compare(store.files.page, 2)
            compare(pageText.text, store.texts.text("第 %@ / %@ 页", [3, 3]))
            verify(!next.enabled)
            verify(previous.enabled)
            waitForRun(pane)
            compare(pane.run.previewError, "")
        }

        function test_pictureHeaderAndTheOriginalToggle() {
            const pane = makePane([fixtures.image("large.jpg", 4000, 3000)])
            const store = pane.store
            const caption = findChild(pane, "encodingCaption")
            const picture = findChild(pane, "previewPicture")
            compare(findChild(pane, "previewFacts").text, store.texts.text("原图 %@ × %@", [4000, 3000]))
            compare(findChild(pane, "previewFileName").text, "large.jpg")
            compare(caption.text, store.texts.text("预览使用当前编码结果，体积与像素尺寸同步更新"))
            waitForRun(pane)
            const encoded = grabImage(picture)

            mouseClick(findChild(pane, "showOriginalButton"))
            verify(store.files.showOriginal)
            compare(caption.text, store.texts.text("正在显示原稿"))
            tryVerify(() => !pane.run.rendering, patience)
            const untouched = grabImage(picture)
            verify(!untouched.equals(encoded), "the untouched picture has no watermark")

            // Back to the kept encoding's thumbnail, which is the picture shown before.
            mouseClick(findChild(pane, "showOriginalButton"))
            compare(caption.text, store.texts.text("预览使用当前编码结果，体积与像素尺寸同步更新"))
            waitForRun(pane)
            verify(grabImage(picture).equals(encoded))
        }

        function test_displayUnitAndPdfModeDoNotRestartTheRun() {
            const pane = makePane([fixtures.pdf("two.pdf", 2)])
            const store = pane.store
            waitForRun(pane)
            const runs = createTemporaryObject(signalSpyComponent, window,
                                               { target: pane.run, signalName: "renderingChanged" })
            const facts = findChild(pane, "previewFacts")

            store.output.displayUnit = OutputController.MegabyteUnit
            store.output.pdfCompression = OutputController.LosslessPdf
            wait(50)
            compare(runs.count, 0)
            compare(facts.text, store.texts.text("PDF 文档 · %@ 页 · %@",
                                                 [2, store.output.formatSize(store.files.selectedSource.fileSize)]))
            verify(facts.text.indexOf(" MB") > 0, facts.text)

            store.language.languageId = "zh-Hans"
            tryVerify(() => runs.count > 0, patience)
        }

        Component {
            id: signalSpyComponent
            SignalSpy {}
        }
    }
}
