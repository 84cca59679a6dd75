/*
 * Turns the raw bytes of a mix format into a sample type code, and moves audio between interleaved
 * device buffers and separate left and right float blocks. readMixFormat extracts the fields and
 * sampleTypeOf judges them; the resulting code then selects the conversion in readPair and
 * writePair, which go through readSample and writeSample for each value. The channel helpers
 * supply the indices for those two, and the -1 that outputChannels can return is understood by
 * writePair only. Nothing here keeps state between calls.
 */
#include "live_format.h"

#include <cmath>
#include <cstring>

const uint8_t kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t kSubFormatFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

namespace {

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    // Each byte is widened to unsigned before shifting, since p[3] << 24 in plain int could run
    // into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Clamped to -1 ... +1; a NaN becomes 0 (comparisons with NaN are false, so it falls through both tests).
inline double clampUnit(float x) {
    if (x >= 1.0f) return 1.0;
    if (x <= -1.0f) return -1.0;
    if (x > -1.0f) return x;
    return 0.0;
}

} // namespace

MixFormatFields readMixFormat(const uint8_t* b) {
    MixFormatFields f;
    f.tag = le16(b + 0);
    f.channels = le16(b + 2);
    f.rate = le32(b + 4);
    f.blockAlign = le16(b + 12);
    f.bits = le16(b + 14);
    f.extraSize = le16(b + 16);
    // The extension starts at byte 18, and its first 6 bytes (valid bits, channel mask) are
    // skipped. With an extra size below 22 the 16 GUID bytes aren't all there, so subFormat stays
    // zero.
    if (f.tag == kWaveTagExtensible && f.extraSize >= 22) std::memcpy(f.subFormat, b + 18 + 6, 16);
    return f;
}

int sampleTypeOf(const MixFormatFields& f) {
    bool isFloat = false, isPcm = false;
    if (f.tag == kWaveTagFloat) {
        isFloat = true;
    } else if (f.tag == kWaveTagPcm) {
        isPcm = true;
    } else if (f.tag == kWaveTagExtensible) {
        if (f.extraSize < 22) return kSampleRefused;
        isFloat = std::memcmp(f.subFormat, kSubFormatFloat, 16) == 0;
        isPcm = std::memcmp(f.subFormat, kSubFormatPcm, 16) == 0;
    }
    // bits is the container size, so it alone fixes how many bytes readSample and writeSample
    // touch.
    if (isFloat) return f.bits == 32 ? kSampleFloat32 : kSampleRefused;
    if (isPcm) {
        switch (f.bits) {
        case 16:
            return kSamplePcm16;
        case 24:
            return kSamplePcm24;
        case 32:
            return kSamplePcm32;
        default:
            return kSampleRefused;
        }
    }
    return kSampleRefused;
}

int sampleTypeOfBytes(const uint8_t* bytes) {
    return sampleTypeOf(readMixFormat(bytes));
}

float readSample(const uint8_t* p, int type) {
    switch (type) {
    case kSampleFloat32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case kSamplePcm16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        // Dividing by 32768 maps -32768 to exactly -1, while 32767 gives just under +1.
        return static_cast<float>(v * (1.0 / 32768.0));
    }
    case kSamplePcm24: {
        // The three bytes are the top 24 bits of a 32-bit value.
        const uint32_t u = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                           (static_cast<uint32_t>(p[2]) << 24);
        return static_cast<float>(static_cast<int32_t>(u) * (1.0 / 2147483648.0));
    }
    case kSamplePcm32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v * (1.0 / 2147483648.0));
    }
    default:
        return 0.0f;
    }
}

void writeSample(uint8_t* p, int type, float x) {
    // Clamping comes first so that every scaled value below fits its integer type.
    const double v = clampUnit(x);
    switch (type) {
    case kSampleFloat32: {
        const float f = static_cast<float>(v);
        std::memcpy(p, &f, 4);
        break;
    }
    case kSamplePcm16: {
        // The factor is 32767, not the reader's 32768, because +1 must fit: full scale writes
        // 32767 and -32767, never -32768.
        const int16_t s = static_cast<int16_t>(std::lrint(v * 32767.0));
        std::memcpy(p, &s, 2);
        break;
    }
    case kSamplePcm24: {
        const int32_t s = static_cast<int32_t>(std::lrint(v * 8388607.0));
        const uint32_t u = static_cast<uint32_t>(s);
        // Low byte first: -1.0 gives -8388607, or 0xFF800001, stored as 01 00 80.
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
        p[2] = static_cast<uint8_t>(u >> 16);
        break;
    }
    case kSamplePcm32: {
        // In double precision: 2147483647 x (1 - 2^-24) must not round up past the largest value.
        const int32_t s = static_cast<int32_t>(std::lrint(v * 2147483647.0));
        std::memcpy(p, &s, 4);
        break;
    }
    default:
        break;
    }
}

void readPair(const uint8_t* data, uint32_t frames, int blockAlign, int bytesPerSample, int type, int chL,
              int chR, float* left, float* right) {
    const uint8_t* pl = data + static_cast<size_t>(chL) * bytesPerSample;
    const uint8_t* pr = data + static_cast<size_t>(chR) * bytesPerSample;
    for (uint32_t i = 0; i < frames; ++i) {
        // With 16-bit stereo (blockAlign 4), frame 3 has its left sample at byte 12 and its right
        // at byte 14.
        const size_t base = static_cast<size_t>(i) * blockAlign;
        left[i] = readSample(pl + base, type);
        right[i] = readSample(pr + base, type);
    }
}

void writePair(uint8_t* data, uint32_t frames, int blockAlign, int bytesPerSample, int type, int chL, int chR,
               const float* left, const float* right) {
    uint8_t* pl = data + static_cast<size_t>(chL) * bytesPerSample;
    for (uint32_t i = 0; i < frames; ++i)
        writeSample(pl + static_cast<size_t>(i) * blockAlign, type, left[i]);
    // For a mono target the right block is dropped, not mixed into the left.
    if (chR < 0) return;
    uint8_t* pr = data + static_cast<size_t>(chR) * bytesPerSample;
    for (uint32_t i = 0; i < frames; ++i)
        writeSample(pr + static_cast<size_t>(i) * blockAlign, type, right[i]);
}

void inputChannels(int pair, int channels, int& l, int& r) {
    l = 2 * pair;
    if (pair < 0 || l >= channels) l = 0;
    // Pair 1 of 3 channels gives l = 2 and r = 2, so both sides read the same channel; pair 1 of 2
    // channels falls back to 0 and 1.
    r = l + 1 < channels ? l + 1 : l;
}

void outputChannels(int pair, int channels, int& l, int& r) {
    l = 2 * pair;
    if (pair < 0 || l >= channels) l = 0;
    // Repeating l here, as the input side does, would make writePair overwrite the left samples
    // with the right ones.
    r = l + 1 < channels ? l + 1 : -1;
}
