import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// The line under the panes: what is running or what happened last on the left, what an
// export will cover on the right.
Rectangle {
    id: root

    required property WatermarkStore store
    // Which left part is shown: "exporting", "loading", "summary" or "idle".
    readonly property string mode: store.exporter.isExporting ? "exporting"
                                   : store.files.isLoading ? "loading"
                                   : store.exporter.exportSummary !== "" ? "summary" : "idle"
    readonly property string scopeText: store.watermark.recipientCount > 0 && store.files.sourceCount >= 2
        ? store.texts.text("统一设置 · 导出 %@ 份副本", [store.exporter.copyCount])
        : store.watermark.recipientCount > 0 && store.files.sourceCount === 1
        ? store.texts.text("导出 %@ 份副本", [store.exporter.copyCount])
        : store.files.sourceCount >= 2
        ? store.texts.text("统一设置 · 导出全部 %@ 个文件", [store.files.sourceCount])
        : store.files.selectedSource.present && store.files.selectedSource.isPDF
          ? store.texts.text("导出全部 %@ 页", [store.files.selectedSource.pageCount])
          : ""

    implicitHeight: 38
    color: palette.window

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 8

        // Exporting
        ProgressBar {
            objectName: "exportProgress"
            visible: root.mode === "exporting"
            from: 0
            to: 1
            value: root.store.exporter.progress
            Layout.preferredWidth: 100
            Accessible.name: progressLabel.text
        }
        Label {
            id: progressLabel
            objectName: "exportProgressText"
            visible: root.mode === "exporting"
            text: root.store.exporter.progress < 1 ? root.store.texts.text("正在生成水印…")
                                          : root.store.texts.text("正在保存文件…")
            font.pointSize: Theme.statusPointSize
        }
        LinkButton {
            objectName: "cancelExportButton"
            visible: root.mode === "exporting"
            text: root.store.texts.text("取消")
            font.pointSize: Theme.statusPointSize
            onClicked: root.store.exporter.cancelExport()
        }

        // Loading
        BusyIndicator {
            objectName: "loadingIndicator"
            visible: root.mode === "loading"
            running: visible
            implicitWidth: 18
            implicitHeight: 18
            padding: 0
            Accessible.name: loadingLabel.text
        }
        Label {
            id: loadingLabel
            objectName: "loadingText"
            visible: root.mode === "loading"
            text: root.store.texts.text("正在读取文件…")
            font.pointSize: Theme.statusPointSize
        }

        // The last export
        SymbolIcon {
            objectName: "successMark"
            visible: root.mode === "summary"
            name: "emblem-ok-symbolic"
            color: Theme.success
        }
        Label {
            objectName: "summaryText"
            visible: root.mode === "summary"
            text: root.store.exporter.exportSummary
            font.pointSize: Theme.statusPointSize
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.fillWidth: true
            // Whole pixels, so a line that fits is never shortened by a fraction.
            Layout.maximumWidth: Math.ceil(implicitWidth)
        }
        LinkButton {
            objectName: "revealButton"
            visible: root.mode === "summary" && root.store.exporter.exportedUrl.toString() !== ""
            text: root.store.texts.text("在访达中显示")
            font.pointSize: Theme.statusPointSize
            onClicked: root.store.exporter.revealInFileManager(root.store.exporter.exportedUrl)
        }

        // Nothing running
        SymbolIcon {
            objectName: "privacyMark"
            visible: root.mode === "idle"
            name: "security-high-symbolic"
            color: Theme.secondaryText
        }
        Label {
            objectName: "privacyText"
            visible: root.mode === "idle"
            text: root.store.texts.text("文件仅在本机处理 · 导出为新副本")
            font.pointSize: Theme.statusPointSize
            color: Theme.secondaryText
            elide: Text.ElideRight
            Layout.fillWidth: true
            // Whole pixels, so a line that fits is never shortened by a fraction.
            Layout.maximumWidth: Math.ceil(implicitWidth)
        }

        Item { Layout.fillWidth: true }

        Label {
            objectName: "scopeText"
            text: root.scopeText
            visible: text !== ""
            font.pointSize: Theme.statusPointSize
            color: Theme.secondaryText
        }
    }
}
