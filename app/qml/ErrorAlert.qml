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
    // Short messages on one line, long ones wrapped to a readable width.
    contentWidth: Math.min(Math.max(message.implicitWidth, 280), 460)
    title: store.texts.text("无法完成操作")

    Label {
        id: message
        objectName: "errorMessage"
        width: alert.availableWidth
        text: alert.store.error
        wrapMode: Text.Wrap
    }

    footer: DialogButtonBox {
        Button {
            objectName: "errorOkButton"
            text: alert.store.texts.text("好")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    onClosed: store.error = ""

    function showError() {
        if (store.error !== "" && !opened)
            open()
    }

    Connections {
        target: alert.store
        function onErrorChanged() { alert.showError() }
    }
    Component.onCompleted: showError()
}
