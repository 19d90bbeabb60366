import QtQuick
import QtTest
import Quillary
import Quillary.Store
import Quillary.Testing

Item {
    id: window
    width: 360
    height: 1400

    // A panel on its own store; both go together at the end of a test.
    Component {
        id: panelComponent
        Item {
            readonly property alias panel: panel
            anchors.fill: parent
            ImageOptionsPanel {
                id: panel
                width: parent.width
                store: ownStore
            }
            TestStore {
                id: ownStore
                language.languageId: "en"
            }
        }
    }

    TestCase {
        name: "ImageOptionsPanel"
        when: windowShown
        // Milliseconds a wait may take on a loaded machine; it ends as soon as the condition holds.
        readonly property int patience: 60000

        function makePanel(url) {
            const panel = createTemporaryObject(panelComponent, window).panel
            const store = panel.store
            store.files.enqueue([url])
            tryCompare(store.files, "isLoading", false, patience)
            return panel
        }

        function type(text) {
            for (const character of text)
                keyClick(character)
        }

        // Chooses the entry with this value in a picker's list, as a user does.
        function choose(picker, value) {
            const index = picker.model.findIndex(choice => choice.value === value)
            verify(index >= 0, "value " + value + " listed")
            picker.popup.open()
            tryVerify(() => picker.popup.opened, patience)
            const entry = picker.popup.contentItem.itemAtIndex(index)
            verify(entry)
            mouseClick(entry)
            tryVerify(() => !picker.popup.visible, patience)
            compare(picker.currentIndex, index)
        }

        function test_losslessSwitchesOnlyFormatsThatNeedIt() {
            const panel = makePanel(fixtures.image("photo.jpg", 320, 240))
            const store = panel.store
            const mode = findChild(panel, "compressionPicker")
            const format = findChild(panel, "formatPicker")

            choose(format, OutputController.JpegFormat)
            choose(mode, OutputController.LosslessCompression)
            compare(store.output.imageFormat, OutputController.PngFormat)
            compare(format.currentText, store.texts.text("PNG"))
            compare(findChild(panel, "formatCaption").text,
                    store.texts.text("无损模式：PNG/TIFF 沿用所选格式，其他格式输出为 PNG。"))

            choose(mode, OutputController.ManualQuality)
            compare(store.output.imageFormat, OutputController.PngFormat, "no switching back")
            choose(format, OutputController.TiffFormat)
            choose(mode, OutputController.LosslessCompression)
            compare(store.output.imageFormat, OutputController.TiffFormat)
        }

        function test_qualityOnlyForFormatsThatHaveIt() {
            const panel = makePanel(fixtures.image("drawing.png", 320, 240))
            const store = panel.store
            const caption = findChild(panel, "modeCaption")
            const quality = findChild(panel, "qualityControls")
            compare(store.output.imageFormat, OutputController.OriginalFormat)
            compare(store.output.imageOptions.compression, OutputController.ManualQuality)
            compare(caption.text, store.texts.text("当前格式不支持有损画质调节。可调整像素尺寸，或选择目标大小、原体积比例。"))
            verify(!quality.visible)

            choose(findChild(panel, "formatPicker"), OutputController.JpegFormat)
            compare(caption.text, store.texts.text("手动控制画质，压缩过程不额外缩小尺寸。"))
            verify(quality.visible)
            const presets = [[0.95, "高清"], [0.8, "均衡"], [0.5, "小体积"]]
            for (const [value, key] of presets) {
                const button = findChild(panel, "qualityPreset_" + value)
                compare(button.text, store.texts.text(key))
                button.clicked()
                compare(store.output.imageOptions.quality, value)
                compare(findChild(panel, "qualityText").text, Math.round(value * 100) + "%")
            }
        }

        function test_targetUnitKeepsTheByteAmount() {
            const panel = makePanel(fixtures.image("photo.jpg", 320, 240))
            const store = panel.store
            choose(findChild(panel, "compressionPicker"), OutputController.TargetSize)
            const field = findChild(panel, "targetField")
            const unit = findChild(panel, "targetUnitPicker")
            compare(field.text, "500")
            compare(unit.count, 3, "no automatic unit for a target")
            verify(unit.model.every(choice => choice.value !== OutputController.AutomaticUnit))

            choose(unit, OutputController.MegabyteUnit)
            compare(field.text, "0.48828125")
            choose(unit, OutputController.KilobyteUnit)
            compare(field.text, "500")

            // Typed numbers are stored as entered; out of range, the orange caption says so.
            field.forceActiveFocus()
            field.selectAll()
            type("200")
            compare(store.output.imageOptions.targetSize, 200)
            verify(!findChild(panel, "invalidOptionsCaption").visible)
            choose(unit, OutputController.MegabyteUnit)
            field.selectAll()
            type("200")
            compare(store.output.imageOptions.targetSize, 200)
            compare(store.output.imageOptions.sizeUnit, OutputController.MegabyteUnit)
            verify(findChild(panel, "invalidOptionsCaption").visible)
        }

        function test_relativeLimitOfTheSource() {
            const photo = fixtures.image("photo.jpg", 320, 240)
            const panel = makePanel(fixtures.padded(photo, "million.jpg", 1000000))
            const store = panel.store
            compare(store.files.selectedSource.fileSize, 1000000)
            choose(findChild(panel, "compressionPicker"), OutputController.RelativeSize)
            compare(findChild(panel, "relativeText").text, "50%")
            compare(findChild(panel, "relativeLimitCaption").text,
                    store.texts.text("目标上限 %@，必要时降低画质或缩小尺寸。", ["488.28 KB"]))
        }

        function test_turnsAndResizeFields() {
            const panel = makePanel(fixtures.image("photo.jpg", 320, 240))
            const store = panel.store
            const turns = findChild(panel, "turnText")
            const width = findChild(panel, "widthField")
            for (const expected of ["90°", "180°", "270°", "0°"]) {
                findChild(panel, "rotateRightButton").clicked()
                compare(turns.text, expected)
            }
            findChild(panel, "rotateLeftButton").clicked()
            compare(turns.text, "270°")
            verify(!width.parent.enabled)
            compare(width.text, "240", "the turned picture's width")

            findChild(panel, "resizeSwitch").toggle()
            findChild(panel, "resizeSwitch").toggled()
            verify(width.parent.enabled)
            width.forceActiveFocus()
            width.selectAll()
            type("100")
            compare(store.output.imageOptions.width, 100)
            findChild(panel, "resizeSwitch").toggle()
            findChild(panel, "resizeSwitch").toggled()
            compare(store.output.imageOptions.width, 240)
            compare(width.text, "240")
        }
    }
}
