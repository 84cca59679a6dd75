// The editor's colours as 0xRRGGBB (sRGB): one table for the controls and the spectrum display.
#pragma once

namespace zbpal {

enum : unsigned {
    kBg = 0x0E0F12,
    kBoxFill = 0x111216,
    kCardBottom = 0x16171B,
    kSegGap = 0x17181C,
    kCardTop = 0x1C1D22,
    kKnobBottom = 0x1A1B1F,
    kDarkText = 0x1A1F08,
    kBody = 0x222329,
    kIoTrack = 0x24252B,
    kMeterTrack = 0x2A2C33,
    kOutline = 0x2C2E35,
    kKnobTop = 0x4A4C54,
    kDimGrey = 0x55585F,
    kKnobOutline = 0x6A6A72,
    kLabelGrey = 0x8B8F98,
    kInBar = 0x9AA0AD,
    kInHold = 0xD4D8E0,
    kTextWhite = 0xF2F3F5,
    kLime = 0xC8F542,
    kOrange = 0xFF8A33,
    kGreen = 0x4ADE80,
    kAmber = 0xFFB454,
    kRed = 0xFF5C5C,
    // the display's panel, grids and spectrum
    kPanelTop = 0x0B0C0F,
    kPanelBottom = 0x060708,
    kFreqGrid = 0x1C1D22,
    kDbGrid = 0x26272E,
    kZeroLine = 0x3A3C44,
    kSpectrumFill = 0x8B93A6,
    kSpectrumLine = 0xB4BAC6,
    kBlack = 0x000000,
    kWhite = 0xFFFFFF,
};

} // namespace zbpal
