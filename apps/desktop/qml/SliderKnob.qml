// The slider's knob: a white disc of 12 with two soft shadows of black at 10 % below it,
// offset (0, 4) blur 6 spread -1 and offset (0, 2) blur 4 spread -2. The shadows are painted on
// a canvas, which every scene graph backend draws, the software one included.
import QtQuick

Item {
    id: knob

    implicitWidth: 12
    implicitHeight: 12

    Canvas {
        id: shadows
        objectName: "slider-knob-shadows"
        // Room for the blur around the disc and below it.
        readonly property int margin: 12
        x: -margin
        y: -margin
        width: knob.width + 2 * margin
        height: knob.height + 2 * margin
        renderStrategy: Canvas.Immediate

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            // Each caster is drawn far outside the canvas with its shadow shifted back in, so
            // only the blurred shadow shows.
            const away = 1000
            const centre = margin + knob.width / 2
            for (const shadow of [{ dy: 4, blur: 6, spread: -1 }, { dy: 2, blur: 4, spread: -2 }]) {
                ctx.save()
                ctx.shadowColor = Qt.rgba(0, 0, 0, 0.1)
                ctx.shadowBlur = shadow.blur
                ctx.shadowOffsetX = away
                ctx.shadowOffsetY = shadow.dy
                ctx.fillStyle = "#000000"
                ctx.beginPath()
                ctx.arc(centre - away, centre, knob.width / 2 + shadow.spread, 0, 2 * Math.PI)
                ctx.fill()
                ctx.restore()
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "#FFFFFF"
    }
}
