import QtQuick
import QtQuick.Controls

// A slider that shows a stored value and hands on every value set on it, whoever sets it: a
// drag, the arrow keys, or assistive technology, which assigns the value directly and so
// never emits moved. The shown value follows the store again after each hand-on. A stored
// value outside the range is shown clamped and kept until the slider is changed.
Slider {
    id: slider

    property real storedValue

    signal edited(real value)

    value: storedValue
    onValueChanged: {
        if (value === Math.min(Math.max(storedValue, from), to))
            return
        edited(value)
        value = Qt.binding(() => slider.storedValue)
    }
}
