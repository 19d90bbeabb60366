import QtQuick
import QtTest
import Quillary

// The settings window's content against a real store: the languages, switching the
// language in both windows at once, and the links.
Item {
    id: window
    width: 1320
    height: 820

    Component {
        id: settingsComponent
        AppSettingsView {
            width: 580
            height: 400
            store: testStore
        }
    }
    Component {
        id: contentComponent
        ContentView {
            x: 0
            y: 400
            width: 1320
            height: 420
            store: testStore
        }
    }

    TestCase {
        name: "AppSettingsView"
        when: windowShown

        function t(key, args) { return testStore.texts.text(key, args || []) }

        function cleanup() {
            testStore.language.languageId = "en"
        }

        function choose(picker, name) {
            var index = picker.find(name)
            verify(index >= 0, name)
            picker.currentIndex = index
            picker.activated(index)
        }

        function test_picksAmongTheListedLanguagesInFileOrder() {
            var view = createTemporaryObject(settingsComponent, window)
            var picker = findChild(view, "languagePicker")
            compare(picker.count, testStore.language.languages.length)
            compare(picker.textAt(0), "English")
            compare(picker.textAt(1), "简体中文")
            compare(picker.currentText, "English")
        }

        function test_switchingTheLanguageChangesBothWindowsAtOnce() {
            var view = createTemporaryObject(settingsComponent, window)
            var content = createTemporaryObject(contentComponent, window)
            var picker = findChild(view, "languagePicker")
            var exportButton = findChild(content, "exportButton")
            var privacyText = findChild(content, "privacyText")
            testStore.watermark.settings.text = "Internal draft"
            compare(exportButton.text, "Export copy")

            choose(picker, "简体中文")
            compare(testStore.language.languageId, "zh-Hans")
            compare(exportButton.text, "导出副本")
            compare(privacyText.text, "文件仅在本机处理 · 导出为新副本")
            compare(findChild(view, "websiteLink").text, "官方网站")
            compare(picker.currentText, "简体中文")
            compare(testStore.watermark.settings.text, "Internal draft") // typed text is not translated

            choose(picker, "English")
            compare(exportButton.text, "Export copy")
            compare(findChild(view, "websiteLink").text, "Website")
        }

        function test_linksFollowTheLanguage() {
            var view = createTemporaryObject(settingsComponent, window)
            var english = view.websiteUrl
            verify(english.endsWith("/"))
            compare(view.privacyUrl, english + "privacy/")
            compare(view.termsUrl, english + "terms/")
            verify(view.supportUrl.startsWith("mailto:"))

            testStore.language.languageId = "zh-Hans"
            verify(view.websiteUrl !== english)
            compare(view.privacyUrl, view.websiteUrl + "privacy/")
        }
    }
}
