import QtQuick
import QtTest
import Quillary

// "Trace a copy" and "Copies sent" in the window, against copies exported for two
// recipients: the outcome a trace shows, the keyboard, the list and its search, and the
// recipients section's caption about the record.
Item {
    id: window
    width: 1320
    height: 820

    Component {
        id: traceComponent
        TraceDialog {
            store: testStore
        }
    }
    Component {
        id: copiesComponent
        CopiesSentDialog {
            store: testStore
        }
    }
    Component {
        id: panelComponent
        SettingsPanel {
            store: testStore
            width: 340
            height: 800
        }
    }

    TestCase {
        name: "CopiesDialogs"
        when: windowShown
        readonly property int patience: 60000

        // The copies exported for Ingrid and Jonas, made by the first test that needs them.
        property var copies: ({})

        function t(key, args) { return testStore.texts.text(key, args || []) }

        function exportForRecipients() {
            if (copies.Ingrid)
                return
            testStore.files.clearSources()
            testStore.files.enqueue([fixtures.image("shared.png", 640, 420)])
            tryCompare(testStore.files, "isLoading", false, patience)
            testStore.watermark.recipientsText = "Ingrid\nJonas"
            testStore.exporter.exportDocument()
            compare(testStore.dialogs.panel.kind, "folder")
            const folder = fixtures.folder("for-recipients")
            testStore.dialogs.answerPanel([folder])
            tryCompare(testStore.exporter, "isExporting", false, patience)
            testStore.watermark.recipientsText = ""
            testStore.files.clearSources()
            const names = fixtures.filesIn("for-recipients")
            compare(names.length, 2)
            for (const name of names)
                copies[name.indexOf("Ingrid") >= 0 ? "Ingrid" : "Jonas"] = folder + "/" + name
            verify(copies.Ingrid && copies.Jonas)
        }

        function test_traceShowsWhoseCopyAndEscapeCloses() {
            exportForRecipients()
            const dialog = createTemporaryObject(traceComponent, window)
            dialog.open()
            tryCompare(dialog, "opened", true)
            const choose = findChild(dialog.contentItem, "traceChooseButton")
            tryCompare(choose, "activeFocus", true)
            compare(choose.Accessible.name, t("选择要追踪的图片或 PDF"))
            keyClick(Qt.Key_Space)
            compare(testStore.dialogs.panel.kind, "openFile")
            testStore.dialogs.answerPanel([copies.Ingrid])
            verify(findChild(dialog.contentItem, "traceBusy").visible)
            tryCompare(testStore.copies, "traceStatus", "traced", patience)

            verify(findChild(dialog.contentItem, "traceOutcome").visible)
            verify(!findChild(dialog.contentItem, "traceBusy").visible)
            compare(findChild(dialog.contentItem, "traceHeadline").text,
                    t("这是发给 %@ 的副本", ["Ingrid"]))
            verify(findChild(dialog.contentItem, "traceFacts").visible)
            compare(findChild(dialog.contentItem, "traceRecipient").text, "Ingrid")
            compare(findChild(dialog.contentItem, "traceCopyId").text.length, 16)
            verify(!findChild(dialog.contentItem, "traceDetail").visible)

            // An unmarked picture: said in words, nobody named.
            verify(testStore.copies.trace(fixtures.image("unmarked.png", 640, 420)))
            tryCompare(testStore.copies, "traceStatus", "noMark", patience)
            compare(findChild(dialog.contentItem, "traceHeadline").text, t("未发现标记"))
            verify(!findChild(dialog.contentItem, "traceFacts").visible)
            verify(findChild(dialog.contentItem, "traceDetail").visible)

            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "opened", false)
            compare(testStore.copies.traceStatus, "none")
        }

        function test_copiesSentAreListedAndSearched() {
            exportForRecipients()
            const dialog = createTemporaryObject(copiesComponent, window)
            dialog.open()
            tryCompare(dialog, "opened", true)
            tryCompare(testStore.copies, "isLoadingCopies", false, patience)
            const list = findChild(dialog.contentItem, "copiesList")
            verify(list.count >= 2)
            const field = findChild(dialog.contentItem, "copiesSearchField")
            tryCompare(field, "activeFocus", true)

            for (const letter of "jonas")
                keyClick(letter)
            compare(testStore.copies.search, "jonas")
            tryCompare(testStore.copies, "isLoadingCopies", false, patience)
            compare(list.count, 1)
            verify(!findChild(dialog.contentItem, "copiesEmptyState").visible)

            keyClick("q")
            tryCompare(testStore.copies, "isLoadingCopies", false, patience)
            compare(list.count, 0)
            verify(findChild(dialog.contentItem, "copiesEmptyState").visible)
            compare(findChild(dialog.contentItem, "copiesEmptyText").text,
                    t("没有与“%@”相符的副本", ["jonasq"]))

            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "opened", false)
            testStore.copies.search = ""
        }

        function test_recipientsSectionSaysWhereTheRecordIsKept() {
            const panel = createTemporaryObject(panelComponent, window)
            const caption = findChild(panel, "recordCaption")
            verify(caption)
            compare(caption.text, testStore.copies.recordCaption)
            verify(caption.text.indexOf(testStore.copies.recordLocation) >= 0)
        }
    }
}
