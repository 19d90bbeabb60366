import QtQuick
import QtQuick.Controls

// A text field for a number kept elsewhere. It shows `value` written by `format`, and while
// the user types it hands on (edited) every text that `parse` reads as another number. Text
// that does not parse stays as typed until the field is left; then the value comes back.
TextField {
    id: root

    property var value
    // number → text, and text → number or undefined
    property var format: number => String(number)
    property var parse: text => undefined

    signal edited(var number)

    function show() {
        text = format(value)
    }

    selectByMouse: true
    Accessible.name: placeholderText
    Component.onCompleted: show()
    onFormatChanged: show()
    onValueChanged: {
        // A change made here leaves the typed text alone (typing "0.50" keeps its zero).
        const typed = parse(text)
        if (typed === undefined || typed !== value)
            show()
    }
    onTextEdited: {
        const typed = parse(text)
        if (typed !== undefined && typed !== value)
            edited(typed)
    }
    onEditingFinished: show()
}
