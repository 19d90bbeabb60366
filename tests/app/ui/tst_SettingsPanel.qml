import QtQuick
import QtTest
import Quillary
import Quillary.Store
import Quillary.Testing

Item {
    id: window
    width: 360
    height: 900

    // A panel on its own store; both go together at the end of a test.
    Component {
        id: panelComponent
        Item {
            readonly property alias panel: panel
            anchors.fill: parent
            SettingsPanel {
                id: panel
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
        name: "SettingsPanel"
        when: windowShown
        // Milliseconds a wait may take on a loaded machine; it ends as soon as the condition holds.
        readonly property int patience: 60000

        function makePanel(urls) {
            const panel = createTemporaryObject(panelComponent, window).panel
            const store = panel.store
            store.watermark.resetSettings()
            store.watermark.watermarkKind = WatermarkController.TextWatermark
            if (urls) {
                store.files.enqueue(urls)
                tryCompare(store.files, "isLoading", false, patience)
            }
            return panel
        }

        // A value set on a slider: a drag, the arrow keys and assistive technology all set it
        // without the slider's binding knowing.
        function slide(row, value) {
            findChild(row, "slider").value = value
        }

        function test_anglePresetsAndSnapping() {
            const panel = makePanel()
            const store = panel.store
            const rising = findChild(panel, "anglePreset_30")
            const angleRow = findChild(panel, "angleRow")
            const angleText = findChild(angleRow, "valueText")
            compare(rising.Accessible.name, store.texts.text("%@，%@度", [rising.text, 30]))

            findChild(panel, "anglePreset_90").clicked()
            compare(store.watermark.settings.angle, 90)
            verify(!rising.highlighted)
            rising.clicked()
            compare(store.watermark.settings.angle, 30)
            verify(rising.highlighted)
            verify(!findChild(panel, "anglePreset_0").highlighted)
            compare(angleText.text, "30°")

            slide(angleRow, 29.6)
            compare(store.watermark.settings.angle, 30)
            verify(rising.highlighted, "still exactly 30")

            const snapped = [[29.4, 29], [-29.5, -30], [0.5, 1], [-180, -180]]
            for (const [dragged, stored] of snapped) {
                slide(angleRow, dragged)
                compare(store.watermark.settings.angle, stored, "dragged to " + dragged)
            }

            // A stored angle that is not whole shows its whole part and marks no preset.
            store.watermark.settings.angle = -30.5
            compare(angleText.text, "-30°")
            verify(!findChild(panel, "anglePreset_-30").highlighted)
        }

        // A screen reader sets a slider's value directly; the store takes it, and the slider
        // follows the store again afterwards.
        function test_sliderValuesSetDirectlyReachTheStore() {
            const panel = makePanel()
            const store = panel.store
            const row = findChild(panel, "opacityRow")
            const slider = findChild(row, "slider")
            const first = store.watermark.settings.opacity
            slide(row, 0.5)
            compare(store.watermark.settings.opacity, 0.5)
            compare(findChild(row, "valueText").text, "50%")
            store.watermark.resetSettings()
            compare(store.watermark.settings.opacity, first)
            compare(slider.value, first)
        }

        function test_valueTextsTruncate() {
            const panel = makePanel()
            const store = panel.store
            compare(findChild(findChild(panel, "scaleRow"), "valueText").text, "5%", "0.055")
            store.watermark.settings.layout = WatermarkController.SingleLayout
            store.watermark.settings.x = 0.57
            compare(findChild(findChild(panel, "horizontalRow"), "valueText").text, "56%")
            verify(!findChild(panel, "spacingRow").visible)
            store.watermark.settings.layout = WatermarkController.TiledLayout
            verify(findChild(panel, "spacingRow").visible)
            verify(!findChild(panel, "horizontalRow").visible)
            compare(store.watermark.settings.x, 0.57, "kept while tiled")
        }

        function test_blankTextMessage() {
            const panel = makePanel()
            const store = panel.store
            const editor = findChild(panel, "watermarkTextEditor")
            const message = findChild(panel, "blankTextMessage")
            verify(!message.visible)

            editor.text = "  \n\t "
            compare(store.watermark.settings.text, "  \n\t ")
            verify(message.visible)
            editor.forceActiveFocus()
            editor.cursorPosition = editor.length
            keyClick(Qt.Key_A)
            compare(store.watermark.settings.text, "  \n\t a")
            verify(!message.visible)
        }

        function test_resetInBothTabs() {
            const panel = makePanel([fixtures.image("photo.jpg", 640, 480)])
            const store = panel.store
            store.watermark.settings.opacity = 0.4
            store.output.imageFormat = OutputController.PngFormat
            store.output.imageOptions.quality = 0.5
            const reset = findChild(panel, "resetButton")
            verify(findChild(panel, "editItemPicker").visible)

            findChild(panel, "segment_true").clicked()
            verify(findChild(panel, "imageOptionsPanel").visible)
            reset.clicked()
            compare(store.output.imageFormat, OutputController.OriginalFormat)
            compare(store.output.imageOptions.quality, 0.9)
            compare(store.output.imageOptions.width, 640, "the picture's own size")
            compare(store.watermark.settings.opacity, 0.4, "the watermark is left alone")

            findChild(panel, "segment_false").clicked()
            verify(!findChild(panel, "imageOptionsPanel").visible)
            store.output.imageOptions.quality = 0.5
            reset.clicked()
            compare(store.watermark.settings.opacity, 0.22)
            compare(store.output.imageOptions.quality, 0.5, "the image options are left alone")
        }

        function test_pickedColourIsWrittenRedGreenBlue() {
            const panel = makePanel()
            const store = panel.store
            const writes = createTemporaryObject(spyComponent, window,
                                                 { target: store.watermark, signalName: "settingsChanged" })
            const dialog = findChild(panel, "colourDialog")
            verify(dialog)
            dialog.selectedColor = Qt.rgba(0.2, 0.4, 0.6, 0.5)
            dialog.accepted()
            compare(writes.count, 3, "three assignments")
            fuzzyCompare(store.watermark.settings.red, 0.2, 0.002)
            fuzzyCompare(store.watermark.settings.green, 0.4, 0.002)
            fuzzyCompare(store.watermark.settings.blue, 0.6, 0.002)
            compare(store.watermark.settings.opacity, 0.22, "the colour's alpha plays no part")
        }

        Component {
            id: spyComponent
            SignalSpy {}
        }

        function test_pdfSectionAndExport() {
            const panel = makePanel([fixtures.pdf("doc.pdf", 1)])
            verify(!findChild(panel, "editItemPicker").visible)
            verify(findChild(panel, "pdfModePicker").visible)

            // How the watermark goes into the PDF: a labelled picker, and a caption that
            // follows the choice.
            const store = panel.store
            const watermarkPicker = findChild(panel, "pdfWatermarkPicker")
            const caption = findChild(panel, "pdfWatermarkCaption")
            verify(watermarkPicker.visible)
            compare(watermarkPicker.Accessible.name, store.texts.text("水印形式"))
            compare(watermarkPicker.count, 2)
            compare(watermarkPicker.currentIndex, OutputController.AnnotationWatermark)
            compare(watermarkPicker.displayText, store.texts.text("图章批注"))
            compare(caption.text, store.output.pdfWatermarkCaption)
            const annotationCaption = caption.text
            watermarkPicker.currentIndex = OutputController.PageWatermark
            watermarkPicker.activated(OutputController.PageWatermark)
            compare(store.output.pdfWatermark, OutputController.PageWatermark)
            compare(watermarkPicker.displayText, store.texts.text("页面的一部分"))
            compare(caption.text, store.output.pdfWatermarkCaption)
            verify(caption.text !== annotationCaption)
            store.output.pdfWatermark = OutputController.AnnotationWatermark // the saved default again

            panel.showImageOptions = true
            verify(!findChild(panel, "imageOptionsPanel").visible, "the watermark for a PDF")
            verify(findChild(panel, "watermarkTextEditor").visible)
        }

        function test_insertFieldAtTheCursor() {
            const panel = makePanel()
            const store = panel.store
            const editor = findChild(panel, "watermarkTextEditor")
            editor.text = "For  only"
            editor.cursorPosition = 4
            findChild(panel, "insertFieldButton").clicked()
            const menu = findChild(panel, "insertFieldMenu")
            tryCompare(menu, "opened", true)
            const names = []
            for (let index = 0; index < menu.count; ++index)
                names.push(menu.itemAt(index).text)
            compare(names, ["Name  {name}", "Email  {email}", "File name  {file}", "Date  {date}",
                            "Page  {page}", "Page count  {pages}"])
            menu.itemAt(0).triggered()
            compare(store.watermark.settings.text, "For {name} only")
            // A selection is replaced, as typing would replace it.
            editor.select(0, 3)
            menu.itemAt(4).triggered()
            compare(store.watermark.settings.text, "{page} {name} only")
            verify(editor.activeFocus)
        }

        // Text or logo: the logo's section replaces the text editor, the colour does not apply,
        // and a hint asks for a logo until one is chosen through the store's dialog.
        function test_logoMode() {
            const panel = makePanel()
            const store = panel.store
            const picker = findChild(panel, "watermarkKindPicker")
            const textSection = findChild(panel, "textSection")
            const logoSection = findChild(panel, "logoSection")
            const colourRow = findChild(panel, "colourRow")
            const hint = findChild(panel, "logoMissingMessage")
            const choose = findChild(panel, "chooseLogoButton")
            const remove = findChild(panel, "removeLogoButton")
            compare(picker.Accessible.name, "Watermark type")
            verify(textSection.visible)
            verify(!logoSection.visible)
            verify(colourRow.enabled)
            compare(findChild(panel, "scaleRow").label, "Relative font size")

            findChild(picker, "segment_1").clicked()
            compare(store.watermark.watermarkKind, WatermarkController.LogoWatermark)
            verify(!textSection.visible)
            verify(logoSection.visible)
            verify(!colourRow.enabled)
            verify(findChild(panel, "colourCaption").visible)
            compare(findChild(panel, "scaleRow").label, "Logo width")
            verify(hint.visible)
            verify(!remove.enabled)
            compare(remove.Accessible.name, "Remove logo")
            compare(choose.text, "Choose logo…")

            choose.clicked()
            compare(store.dialogs.panel.kind, "openFile")
            store.dialogs.answerPanel([fixtures.image("brand.png", 80, 40)])
            tryCompare(store.watermark, "hasLogo", true, patience)
            compare(findChild(panel, "logoName").text, "brand.png")
            verify(findChild(panel, "logoPreview").visible)
            verify(!hint.visible)
            verify(remove.enabled)
            compare(choose.text, "Change…")

            remove.clicked()
            verify(!store.watermark.hasLogo)
            verify(hint.visible)
            findChild(picker, "segment_0").clicked()
            compare(store.watermark.watermarkKind, WatermarkController.TextWatermark)
            verify(textSection.visible)
            verify(colourRow.enabled)
        }

        function test_recipientsEditorAndCaption() {
            const panel = makePanel()
            const store = panel.store
            const editor = findChild(panel, "recipientsEditor")
            const caption = findChild(panel, "recipientsCaption")
            compare(editor.Accessible.name, "Recipients")
            editor.text = "Ann\n\n Ben \n"
            compare(store.watermark.recipients, ["Ann", "Ben"])
            compare(store.watermark.recipientsText, "Ann\n\n Ben \n")
            compare(caption.text, store.watermark.recipientsCaption)
            verify(caption.text.indexOf("2") >= 0, caption.text)
            editor.text = ""
            compare(store.watermark.recipientCount, 0)
        }
    }
}
