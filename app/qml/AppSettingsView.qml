import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// The settings window's content: what Quillary is, the interface language, and links to
// the product pages and to support.
Page {
    id: root

    required property WatermarkStore store
    // The product pages in the interface language, and support by e-mail.
    readonly property string websiteUrl: store.language.websiteUrl
    readonly property string privacyUrl: websiteUrl + "privacy/"
    readonly property string termsUrl: websiteUrl + "terms/"
    readonly property string supportUrl: "mailto:support@quillary.app"

    implicitWidth: 580
    implicitHeight: 400
    LayoutMirroring.enabled: store.language.rightToLeft
    LayoutMirroring.childrenInherit: true

    header: TabBar {
        TabButton {
            text: root.store.texts.text("通用")
            icon.name: "emblem-system-symbolic"
            icon.color: palette.buttonText
            width: implicitWidth
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 20

        RowLayout {
            spacing: 12

            Image {
                source: "image://icon/app.quillary.Quillary"
                sourceSize: Qt.size(112, 112)
                Layout.preferredWidth: 56
                Layout.preferredHeight: 56
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: 3

                Label {
                    text: Qt.application.displayName
                    font.pointSize: Theme.titlePointSize
                    font.bold: true
                }
                Label {
                    text: root.store.texts.text("本机处理图片与 PDF 水印")
                    color: Theme.secondaryText
                }
            }
        }

        RowLayout {
            spacing: 12

            Label {
                id: languageLabel
                text: root.store.texts.text("界面语言")
            }
            ComboBox {
                objectName: "languagePicker"
                model: root.store.language.languages
                textRole: "name"
                valueRole: "id"
                currentIndex: root.store.language.languages.findIndex(language => language.id === root.store.language.languageId)
                onActivated: root.store.language.languageId = currentValue
                Accessible.name: languageLabel.text
                Layout.preferredWidth: 220
            }
        }

        Label {
            text: root.store.texts.text("语言切换立即生效，下次启动仍使用所选语言。水印文字不随语言改变。")
            font.pointSize: Theme.captionPointSize
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Flow {
            spacing: 16
            Layout.fillWidth: true

            LinkButton {
                objectName: "websiteLink"
                text: root.store.texts.text("官方网站")
                font.pointSize: Theme.captionPointSize
                onClicked: Qt.openUrlExternally(root.websiteUrl)
            }
            LinkButton {
                objectName: "privacyLink"
                text: root.store.texts.text("隐私政策")
                font.pointSize: Theme.captionPointSize
                onClicked: Qt.openUrlExternally(root.privacyUrl)
            }
            LinkButton {
                objectName: "termsLink"
                text: root.store.texts.text("使用条款")
                font.pointSize: Theme.captionPointSize
                onClicked: Qt.openUrlExternally(root.termsUrl)
            }
            LinkButton {
                objectName: "supportLink"
                text: root.store.texts.text("联系支持")
                font.pointSize: Theme.captionPointSize
                onClicked: Qt.openUrlExternally(root.supportUrl)
            }
        }

        Item { Layout.fillHeight: true }
    }
}
