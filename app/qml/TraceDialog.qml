import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillary.Store

// "Trace a copy": a leaked picture or PDF, chosen or dropped here, is traced in the
// background, and the outcome says whose copy it is: the recipient, when it was made, from
// which file, its copy id and how it was found; or that no mark was found, that it cannot be
// told whose it is, or why the file cannot be traced. Closing stops a trace and forgets it.
Dialog {
    id: root

    required property WatermarkStore store
    readonly property CopiesController copies: store.copies
    readonly property string status: copies.traceStatus
    readonly property bool finished: status === "traced" || status === "noMark"
                                     || status === "ambiguous" || status === "failed"

    objectName: "traceDialog"
    title: store.texts.text("追踪副本")
    modal: true
    width: Math.min(parent ? parent.width - 80 : 600, 600)
    anchors.centerIn: parent
    closePolicy: Popup.CloseOnEscape
    padding: 18
    onOpened: chooseButton.forceActiveFocus(Qt.OtherFocusReason)
    onClosed: copies.clearTrace()

    // The outcome, once there, takes the keyboard focus, so that a screen reader says it.
    Connections {
        target: root.copies
        function onTraceChanged() {
            if (root.opened && root.finished)
                headline.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    // A file dropped anywhere on the dialog is traced; the drop zone shows where.
    Item {
        anchors.fill: parent
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        // A popup is no item: its content mirrors for right-to-left languages itself.
        LayoutMirroring.enabled: root.store.language.rightToLeft
        LayoutMirroring.childrenInherit: true

        DropArea {
            id: dropArea
            anchors.fill: parent
            keys: ["text/uri-list"]
            onDropped: (drop) => {
                drop.accepted = root.copies.traceFiles(drop.urls)
            }
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            spacing: 14

            Label {
                text: root.store.texts.text("选择或拖入一份流出的图片或 PDF，查看它是发给谁的副本。")
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }

            // Where a file is dropped, with the button that chooses one.
            Rectangle {
                id: dropZone
                objectName: "traceDropZone"
                radius: 10
                color: dropArea.containsDrag ? Qt.rgba(palette.highlight.r, palette.highlight.g,
                                                       palette.highlight.b, 0.12)
                                             : Theme.quietFill
                border.width: dropArea.containsDrag ? 2 : 1
                border.color: dropArea.containsDrag ? palette.highlight : Theme.divider
                implicitHeight: dropColumn.implicitHeight + 32
                Layout.fillWidth: true

                ColumnLayout {
                    id: dropColumn
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 8

                    SymbolIcon {
                        name: "document-open-symbolic"
                        size: 32
                        color: Theme.secondaryText
                        Layout.alignment: Qt.AlignHCenter
                    }
                    Label {
                        text: root.store.texts.text("将文件拖到这里")
                        color: Theme.secondaryText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Button {
                        id: chooseButton
                        objectName: "traceChooseButton"
                        text: root.store.texts.text("选择要追踪的文件…")
                        Layout.alignment: Qt.AlignHCenter
                        onClicked: root.copies.chooseTraceFile()
                        Accessible.name: root.store.texts.text("选择要追踪的图片或 PDF")
                        Accessible.onPressAction: if (enabled) clicked()
                    }
                }
            }

            // The trace running.
            RowLayout {
                objectName: "traceBusy"
                visible: root.status === "tracing"
                spacing: 10
                Layout.fillWidth: true

                BusyIndicator {
                    running: parent.visible
                    implicitWidth: 24
                    implicitHeight: 24
                    padding: 0
                    Accessible.name: busyText.text
                }
                Label {
                    id: busyText
                    text: root.copies.traceHeadline + " " + root.copies.tracedFileName
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "traceCancelButton"
                    text: root.store.texts.text("取消")
                    onClicked: root.copies.cancelTrace()
                    Accessible.onPressAction: if (enabled) clicked()
                }
            }

            // The outcome.
            ColumnLayout {
                objectName: "traceOutcome"
                visible: root.finished
                spacing: 8
                Layout.fillWidth: true
                Accessible.role: Accessible.Grouping
                Accessible.name: root.copies.traceHeadline

                Label {
                    text: root.copies.tracedFileName
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.secondaryText
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true

                    SymbolIcon {
                        size: 24
                        name: root.status === "traced" ? "emblem-ok-symbolic"
                              : root.status === "failed" ? "dialog-error-symbolic"
                              : root.status === "ambiguous" ? "dialog-question-symbolic"
                              : "dialog-information-symbolic"
                        color: root.status === "traced" ? Theme.success
                               : root.status === "failed" ? Theme.warning : Theme.secondaryText
                    }
                    Label {
                        id: headline
                        objectName: "traceHeadline"
                        horizontalAlignment: Text.AlignLeft
                        text: root.copies.traceHeadline
                        font.pointSize: Theme.titlePointSize
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                        Accessible.description: root.copies.traceDetail
                        Layout.fillWidth: true
                    }
                }
                Label {
                    objectName: "traceDetail"
                    horizontalAlignment: Text.AlignLeft
                    visible: text !== ""
                    text: root.copies.traceDetail
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }

                // Whose copy, when it was made, from what, and how it was found.
                GridLayout {
                    objectName: "traceFacts"
                    visible: root.status === "traced"
                    columns: 2
                    columnSpacing: 16
                    rowSpacing: 6
                    Layout.fillWidth: true
                    Layout.topMargin: 4

                    Label {
                        text: root.store.texts.text("发送给")
                        color: Theme.secondaryText
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        objectName: "traceRecipient"
                        // The start side also for a left-to-right value in a right-to-left window.
                        horizontalAlignment: Text.AlignLeft
                        text: root.copies.traceRecipient
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        text: root.store.texts.text("制作于")
                        color: Theme.secondaryText
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        objectName: "traceDate"
                        // The start side also for a left-to-right value in a right-to-left window.
                        horizontalAlignment: Text.AlignLeft
                        text: root.copies.traceDate
                        Layout.fillWidth: true
                    }
                    Label {
                        text: root.store.texts.text("来源文件")
                        color: Theme.secondaryText
                        Layout.alignment: Qt.AlignTop
                    }
                    Label {
                        objectName: "traceSource"
                        // The start side also for a left-to-right value in a right-to-left window.
                        horizontalAlignment: Text.AlignLeft
                        text: root.copies.traceSource
                        wrapMode: Text.WrapAnywhere
                        Layout.fillWidth: true
                    }
                    Label {
                        text: root.store.texts.text("副本编号")
                        color: Theme.secondaryText
                        Layout.alignment: Qt.AlignTop
                    }
                    TextEdit {
                        objectName: "traceCopyId"
                        // The start side also for a left-to-right value in a right-to-left window.
                        horizontalAlignment: Text.AlignLeft
                        text: root.copies.traceCopyId
                        readOnly: true
                        selectByMouse: true
                        font.family: "monospace"
                        color: palette.windowText
                        selectionColor: palette.highlight
                        selectedTextColor: palette.highlightedText
                        Accessible.name: root.store.texts.text("副本编号") + " " + text
                        Layout.fillWidth: true
                    }
                    Label {
                        text: root.store.texts.text("查明依据")
                        color: Theme.secondaryText
                        Layout.alignment: Qt.AlignTop
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Repeater {
                            model: root.copies.traceEvidence
                            delegate: Label {
                                required property string modelData
                                text: "• " + modelData
                                horizontalAlignment: Text.AlignLeft
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "traceCloseButton"
            text: root.store.texts.text("关闭")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
