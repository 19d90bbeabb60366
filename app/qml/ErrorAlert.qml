import QtQuick
import QtQuick.Controls
import Quillary.Store

// The store's error, one at a time. Closing the alert in any way clears the error.
Dialog {
    id: alert

    required property WatermarkStore store

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape
    // Long messages wrap at a readable width.
    contentWidth: 440
    padding: 18
    topPadding: 8
    title: store.texts.text("无法完成操作")

    Label {
        id: message
        objectName: "errorMessage"
        width: alert.availableWidth
        text: alert.store.dialogs.error
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        Button {
            objectName: "errorOkButton"
            text: alert.store.texts.text("好")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    onClosed: store.dialogs.error = ""

    function showError() {
        if (store.dialogs.error !== "" && !opened)
            open()
    }

    Connections {
        target: alert.store.dialogs
        function onErrorChanged() { alert.showError() }
    }
    Component.onCompleted: showError()
}
