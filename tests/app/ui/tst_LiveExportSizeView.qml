import QtQuick
import QtTest
import Quillary
import Quillary.Store
import Quillary.Testing

Item {
    id: window
    width: 900
    height: 760

    // The size box lives under the preview, whose run prepares what it shows.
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
        name: "LiveExportSizeView"
        when: windowShown

        // Milliseconds a wait may take on a loaded machine; it ends as soon as the condition holds.
        readonly property int patience: 60000

        function open(store, url) {
            store.files.enqueue([url])
            tryCompare(store.files, "isLoading", false, patience)
        }

        function makePane() {
            const pane = createTemporaryObject(paneComponent, window).pane
            pane.store.watermark.resetSettings()
            // The highest quality makes a copy larger than the small source below.
            pane.store.output.imageOptions.compression = OutputController.HighestQuality
            return pane
        }

        function test_change_data() {
            return [
                { tag: "smaller", ratio: 0.75, key: "减少", percent: "25.0%", reduced: true },
                { tag: "larger", ratio: 1.05, key: "增加", percent: "5.0%", reduced: false },
                { tag: "equal", ratio: 1, key: "减少", percent: "0.0%", reduced: true }
            ]
        }

        // The source is padded to the size that gives the ratio: the same picture, so the
        // same prepared bytes, in a file of the chosen size.
        function test_change(data) {
            const pane = makePane()
            const store = pane.store
            const photo = fixtures.image("small.jpg", 400, 300, 40)
            open(store, photo)
            const view = findChild(pane, "liveSizeView")
            verify(view.visible)
            tryVerify(() => store.output.currentPreparedImage.present, patience)
            const prepared = store.output.currentPreparedImage.byteCount

            open(store, fixtures.padded(photo, data.tag + ".jpg", Math.round(prepared / data.ratio)))
            compare(store.files.selectedSource.name, data.tag + ".jpg")
            compare(findChild(view, "preparedSizeText").text, store.texts.text("计算中…"))
            tryVerify(() => store.output.currentPreparedImage.present, patience)
            compare(store.output.currentPreparedImage.byteCount, prepared)

            const change = findChild(view, "sizeChangeText")
            compare(change.text, store.texts.text(data.key) + " " + data.percent)
            compare(Qt.colorEqual(change.color, Theme.success), data.reduced)
            compare(findChild(view, "preparedSizeText").text, store.output.formatSize(prepared))
            compare(findChild(view, "sizeStatusText").text,
                    store.texts.text("最终尺寸 %@ × %@ px · %@ · 包含水印", [400, 300, "JPG"]))

            // Another unit rewrites the sizes and starts nothing.
            store.output.displayUnit = OutputController.MegabyteUnit
            verify(findChild(view, "sourceSizeText").text.endsWith(" MB"))
            verify(findChild(view, "preparedSizeText").text.endsWith(" MB"))
            verify(store.output.currentPreparedImage.present)
        }

        function test_failedPreparation() {
            const pane = makePane()
            const store = pane.store
            store.output.imageOptions.compression = OutputController.TargetSize
            store.output.imageOptions.sizeUnit = OutputController.ByteUnit
            store.output.imageOptions.targetSize = 1
            open(store, fixtures.image("photo.jpg", 400, 300))
            const view = findChild(pane, "liveSizeView")
            tryVerify(() => store.output.calculationError !== "", patience)
            compare(findChild(view, "preparedSizeText").text, store.texts.text("无法计算"))
            const status = findChild(view, "sizeStatusText")
            compare(status.text, store.output.calculationError)
            verify(Qt.colorEqual(status.color, Theme.warning))
            verify(!findChild(view, "sizeChangeText").visible)
        }

        // Logo chosen without a logo: no size, a hint instead, and the untouched picture.
        function test_logoChosenWithoutALogo() {
            const pane = makePane()
            const store = pane.store
            open(store, fixtures.image("photo.jpg", 400, 300))
            tryVerify(() => store.output.currentPreparedImage.present, patience)
            const view = findChild(pane, "liveSizeView")
            store.watermark.watermarkKind = WatermarkController.LogoWatermark
            compare(findChild(view, "preparedSizeText").text, store.texts.text("无法计算"))
            const status = findChild(view, "sizeStatusText")
            compare(status.text, "Choose a logo picture to export.")
            verify(Qt.colorEqual(status.color, Theme.warning))
            compare(findChild(pane, "encodingCaption").text, store.texts.text("正在显示原稿"))
            store.watermark.watermarkKind = WatermarkController.TextWatermark
            verify(store.output.currentPreparedImage.present, "the kept encoding fits the text again")
            verify(findChild(view, "preparedSizeText").text.length > 0)
        }

        function test_hiddenForPdfs() {
            const pane = makePane()
            open(pane.store, fixtures.pdf("doc.pdf", 1))
            verify(!findChild(pane, "liveSizeView").visible)
        }
    }
}
