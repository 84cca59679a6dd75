// The editor's colours: one table for the widgets, the frame and the spectrum display. Every colour
// is an sRGB byte triple over 255, opaque; withAlpha scales a colour's alpha for dimming and glows.
#pragma once

#include "zb_canvas.h"

namespace zbpal {

constexpr Col rgb(int r, int g, int b) {
    return Col{float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f};
}
constexpr Col withAlpha(Col c, float a) {
    return Col{c.r, c.g, c.b, c.a * a};
}

constexpr Col kBackground = rgb(14, 15, 18);  // frame clear, IO segment cuts
constexpr Col kBoxFill = rgb(17, 18, 22);     // readouts, preset box
constexpr Col kCardBottom = rgb(22, 23, 27);  // card gradient bottom
constexpr Col kSegmentGap = rgb(23, 24, 28);  // meter segment gaps
constexpr Col kCardTop = rgb(28, 29, 34);     // card gradient top
constexpr Col kKnobBottom = rgb(26, 27, 31);  // knob body bottom
constexpr Col kDarkOnLime = rgb(26, 31, 8);   // text on lime
constexpr Col kControlBody = rgb(34, 35, 41); // pill off, button, badge off
constexpr Col kIoTrack = rgb(36, 37, 43);     // IO bar track
constexpr Col kMeterTrack = rgb(42, 44, 51);  // meter track
constexpr Col kOutline = rgb(44, 46, 53);     // knob track, pill off, readout, button, card off, preset box
constexpr Col kKnobTop = rgb(74, 76, 84);     // knob body top
constexpr Col kDimGrey = rgb(85, 88, 95);     // IO scale, bipolar centre mark
constexpr Col kKnobOutline = rgb(106, 106, 114); // knob outline
constexpr Col kLabelGrey = rgb(139, 143, 152);   // labels
constexpr Col kInBar = rgb(154, 160, 173);       // IN bar
constexpr Col kInHold = rgb(212, 216, 224);      // IN hold mark
constexpr Col kTextWhite = rgb(242, 243, 245);   // text
constexpr Col kLime = rgb(200, 245, 66);         // accent
constexpr Col kOrange = rgb(255, 138, 51);
constexpr Col kGreen = rgb(74, 222, 128);
constexpr Col kAmber = rgb(255, 180, 84);
constexpr Col kRed = rgb(255, 92, 92);

} // namespace zbpal
