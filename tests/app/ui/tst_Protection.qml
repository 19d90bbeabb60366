import QtQuick
import QtTest
import Quillary

// Protected PDF copies in the window: the section of a selected PDF, and the passwords an
// export generated, shown once.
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
        id: dialogComponent
        GeneratedPasswordsDialog {
            store: testStore
        }
    }

    TestCase {
        name: "Protection"
        when: windowShown
        readonly property int patience: 60000

        property var view

        function t(key, args) { return testStore.texts.text(key, args || []) }
        function part(name) { return findChild(view, name) }

        function init() {
            testStore.files.clearSources()
            testStore.protection.enabled = false
            testStore.protection.openPassword = 0
            view = createTemporaryObject(contentComponent, window)
            verify(view)
        }

        function test_sectionOfAPdfTurnsProtectionOnAndSaysWhatTheCopyAllows() {
            testStore.files.enqueue([fixtures.pdf("report.pdf", 1)])
            tryCompare(testStore.files, "isLoading", false, patience)
            const section = part("protectionSection")
            verify(section.visible)
            const protect = findChild(section, "protectSwitch")
            verify(!protect.checked)
            protect.toggle()
            verify(testStore.protection.enabled)
            testStore.protection.openPassword = 1
            verify(findChild(section, "passwordField").visible)
            verify(!testStore.exporter.canExportAll)
            testStore.protection.password = "same"
            testStore.protection.passwordAgain = "same"
            verify(testStore.exporter.canExportAll)
            findChild(section, "allowCopy").toggle()
            verify(testStore.protection.allowCopy)
            compare(findChild(section, "permissionsCaption").text,
                    t("副本允许：%@。", [t("%@、%@", [t("高分辨率打印"), t("复制内容")])]))
            testStore.protection.allowCopy = false
        }

        function test_generatedPasswordsAreShownOnceAfterTheExport() {
            const dialog = createTemporaryObject(dialogComponent, window)
            testStore.files.enqueue([fixtures.pdf("a.pdf", 1), fixtures.pdf("b.pdf", 2)])
            tryCompare(testStore.files, "isLoading", false, patience)
            testStore.protection.enabled = true
            testStore.protection.openPassword = 3
            testStore.exporter.exportDocument()
            compare(testStore.dialogs.panel.kind, "folder")
            testStore.dialogs.answerPanel([fixtures.folder("protected")])
            tryCompare(testStore.exporter, "isExporting", false, patience)
            tryCompare(dialog, "opened", true)
            compare(testStore.exporter.generatedPasswords.count, 2)
            const list = findChild(dialog.contentItem, "generatedPasswordsList")
            verify(list)
            compare(list.count, 2)
            verify(testStore.exporter.exportSummary.indexOf(
                       t("已加密 %@ 份 PDF 副本（AES-256）", [2])) >= 0)
            wait(100)
            grabImage(window).save("screenshots/protect-passwords.png")
            dialog.close()
            tryCompare(testStore.exporter.generatedPasswords, "count", 0)
            testStore.protection.enabled = false
        }
    }
}
