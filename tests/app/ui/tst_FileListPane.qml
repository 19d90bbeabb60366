import QtQuick
import QtTest
import Quillary

// The file list against a real store: rows and header, choosing a row, the row menu, the
// footer buttons, the keyboard and the resting state while files load.
Item {
    id: window
    width: 400
    height: 700

    Component {
        id: paneComponent
        FileListPane {
            anchors.fill: parent
            store: testStore
        }
    }

    TestCase {
        name: "FileListPane"
        when: windowShown
        // Milliseconds a wait may take on a loaded machine; it ends as soon as the condition holds.
        readonly property int patience: 60000

        property var pane
        property var files

        function t(key, args) { return testStore.texts.text(key, args || []) }
        function part(name) { return findChild(pane, name) }
        function rows() { return part("fileListView") }
        function rowItem(index) {
            var list = rows()
            list.positionViewAtIndex(index, 0)
            return list.itemAtIndex(index)
        }

        function initTestCase() {
            files = [fixtures.image("first.jpg", 640, 480), fixtures.pdf("second.pdf", 3),
                     fixtures.image("third.png", 300, 500)]
        }

        function init() {
            testStore.files.clearSources()
            testStore.watermark.resetSettings()
            testStore.output.resetImageOptions()
            testStore.files.enqueue(files)
            tryCompare(testStore.files, "isLoading", false, patience)
            compare(testStore.files.sourceCount, 3)
            pane = createTemporaryObject(paneComponent, window)
            verify(pane)
            waitForRendering(pane, patience)
        }

        function test_rowsShowNameAndFacts() {
            compare(part("fileCountText").text, t("文件 · %@", [3]))
            compare(rows().count, 3)
            compare(rowItem(0).name, "first.jpg")
            compare(rowItem(0).caption, "640 × 480")
            compare(rowItem(1).caption, t("PDF · %@ 页", [3]))
            compare(rowItem(2).caption, "300 × 500")
            compare(rowItem(1).Accessible.name, "second.pdf, " + t("PDF · %@ 页", [3]))
            verify(rowItem(0).highlighted) // the first opened file is selected
        }

        function test_choosingARowSelectsItAndStartsAgainAtPageOne() {
            testStore.files.selectedUrl = files[1]
            testStore.files.page = 2
            var revision = testStore.files.sourceRevision
            mouseClick(rowItem(2))
            compare(testStore.files.selectedRow, 2)
            compare(testStore.files.page, 0)
            verify(testStore.files.sourceRevision !== revision)
            verify(rowItem(2).highlighted)
            verify(!rowItem(1).highlighted)
            // The highlight follows a selection made elsewhere.
            testStore.files.selectedUrl = files[0]
            verify(rowItem(0).highlighted)
        }

        function test_rowMenuExportFollowsWhatCanBeExported() {
            var menu = part("rowMenu")
            var exportItem = findChild(menu, "exportRowItem")
            mouseClick(rowItem(0), 20, 10, Qt.RightButton)
            tryCompare(menu, "opened", true, patience)
            compare(exportItem.text, t("导出这个文件…"))
            verify(exportItem.enabled)

            testStore.watermark.settings.text = "   "
            verify(!exportItem.enabled)
            menu.close()

            // Invalid image options block pictures but not a PDF.
            testStore.watermark.resetSettings()
            var options = testStore.output.imageOptions
            options.resize = true
            options.width = 0
            testStore.output.imageOptions = options
            mouseClick(rowItem(1), 20, 10, Qt.RightButton)
            tryCompare(menu, "opened", true, patience)
            verify(exportItem.enabled)
            menu.close()
            mouseClick(rowItem(0), 20, 10, Qt.RightButton)
            tryCompare(menu, "opened", true, patience)
            verify(!exportItem.enabled)
            menu.close()
        }

        function test_rowMenuRemovesItsRow() {
            var menu = part("rowMenu")
            mouseClick(rowItem(1), 20, 10, Qt.RightButton)
            tryCompare(menu, "opened", true, patience)
            var removeItem = findChild(menu, "removeRowItem")
            compare(removeItem.text, t("从列表移除"))
            removeItem.triggered()
            compare(testStore.files.sourceCount, 2)
            compare(rowItem(1).name, "third.png")
        }

        function test_rowMenuExportAsksWhereToSave() {
            var menu = part("rowMenu")
            mouseClick(rowItem(1), 20, 10, Qt.RightButton)
            tryCompare(menu, "opened", true, patience)
            findChild(menu, "exportRowItem").triggered()
            compare(testStore.dialogs.panel.kind, "save")
            compare(testStore.dialogs.panel.suggestedName, "second_watermarked.pdf")
            testStore.dialogs.answerPanel([])
            compare(testStore.dialogs.panel.kind, "")
        }

        function test_removeSelectedThenTheFirstIsSelected() {
            var button = part("removeSelectedButton")
            compare(button.text, t("移除当前"))
            testStore.files.selectedUrl = files[1]
            mouseClick(button)
            compare(testStore.files.sourceCount, 2)
            compare(testStore.files.selectedRow, 0)
            compare(testStore.files.selectedSource.name, "first.jpg")

            testStore.files.selectedUrl = ""
            verify(!button.enabled)
        }

        function test_deleteKeyRemovesTheSelectedFile() {
            mouseClick(rowItem(2))
            verify(rows().activeFocus)
            keyClick(Qt.Key_Delete)
            compare(testStore.files.sourceCount, 2)
            compare(testStore.files.selectedRow, 0)
        }

        function test_arrowKeysMoveTheSelection() {
            rows().forceActiveFocus()
            compare(testStore.files.selectedRow, 0)
            keyClick(Qt.Key_Down)
            compare(testStore.files.selectedRow, 1)
            keyClick(Qt.Key_End)
            compare(testStore.files.selectedRow, 2)
            keyClick(Qt.Key_Down)
            compare(testStore.files.selectedRow, 2)
            keyClick(Qt.Key_Up)
            compare(testStore.files.selectedRow, 1)
        }

        function test_clearEmptiesTheList() {
            var button = part("clearButton")
            compare(button.text, t("清空"))
            mouseClick(button)
            compare(testStore.files.sourceCount, 0)
            compare(testStore.files.selectedRow, -1)
            compare(testStore.files.selectedSource.present, false)
        }

        function test_restsWhileLoading() {
            verify(pane.enabled)
            testStore.files.enqueue([fixtures.image("fourth.jpg", 200, 200)])
            verify(testStore.files.isLoading)
            verify(!pane.enabled)
            verify(!part("addFilesButton").enabled)
            mouseClick(part("clearButton"))
            compare(testStore.files.sourceCount, 3) // the click went nowhere
            tryCompare(testStore.files, "isLoading", false, patience)
            verify(pane.enabled)
            compare(testStore.files.sourceCount, 4)
        }
    }
}
