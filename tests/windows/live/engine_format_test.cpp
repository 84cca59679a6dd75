// The live engine's sample formats: which mix formats are accepted, the conversions at their edges, and
// interleaved device buffers where only the selected pair may be touched.
#include "live_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A mix format as the audio service hands it out: 18 bytes, plus 22 for the extensible form.
std::vector<uint8_t> formatBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                 uint16_t extra, const uint8_t* sub = nullptr, uint16_t validBits = 0) {
    // The full 40 bytes are there and zeroed even for the plain tags; without a sub-format the
    // last 16 bytes stay zero.
    std::vector<uint8_t> b(18 + 22, 0);
    // Fields go in byte by byte, low byte first, so the result depends neither on alignment nor on
    // the host's byte order: a rate of 48000 (0xBB80) at offset 4 becomes 80 BB 00 00.
    auto put16 = [&](int at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    // Bytes per frame. Multiplying before dividing keeps it exact: six channels of 24 bits give
    // 144 / 8 = 18.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    put16(0, tag);
    put16(2, channels);
    put32(4, rate);
    put32(8, rate * align);
    put16(12, align);
    put16(14, bits);
    put16(16, extra);
    // A validBits of 0 stands for a completely used container; the row with 24 valid bits in 32 is
    // the one that passes something else.
    put16(18, validBits ? validBits : bits);
    // The channel mask stays at front left and right whatever the channel count, so the six and
    // eight channel formats carry it too.
    put32(20, 3);
    if (sub) std::memcpy(b.data() + 24, sub, 16);
    return b;
}

// The container size and the tag or sub-format decide the type. Valid bits do not: 24 valid bits
// in 32 read as 32-bit PCM. An extensible format has to declare its 22 extra bytes, so 21 is
// refused although the sub-format is present in the buffer.
TEST(LiveFormat, SampleTypeDecision) {
    const uint8_t other[16] = {0x02, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}; // ADPCM
    struct Case {
        const char* what;
        std::vector<uint8_t> fmt;
        int type;
    } cases[] = {
        {"PCM 16", formatBytes(kWaveTagPcm, 2, 48000, 16, 0), kSamplePcm16},
        {"PCM 24 packed", formatBytes(kWaveTagPcm, 2, 48000, 24, 0), kSamplePcm24},
        {"PCM 32", formatBytes(kWaveTagPcm, 2, 48000, 32, 0), kSamplePcm32},
        {"float 32", formatBytes(kWaveTagFloat, 2, 48000, 32, 0), kSampleFloat32},
        {"extensible float", formatBytes(kWaveTagExtensible, 2, 48000, 32, 22, kSubFormatFloat),
         kSampleFloat32},
        {"extensible PCM 16", formatBytes(kWaveTagExtensible, 2, 48000, 16, 22, kSubFormatPcm), kSamplePcm16},
        {"extensible PCM 24", formatBytes(kWaveTagExtensible, 6, 48000, 24, 22, kSubFormatPcm), kSamplePcm24},
        {"24 valid bits in 32", formatBytes(kWaveTagExtensible, 2, 48000, 32, 22, kSubFormatPcm, 24),
         kSamplePcm32},
        {"extensible, extra size 21", formatBytes(kWaveTagExtensible, 2, 48000, 32, 21, kSubFormatFloat),
         kSampleRefused},
        {"float 64", formatBytes(kWaveTagFloat, 2, 48000, 64, 0), kSampleRefused},
        {"extensible float 64", formatBytes(kWaveTagExtensible, 2, 48000, 64, 22, kSubFormatFloat),
         kSampleRefused},
        {"PCM 8", formatBytes(kWaveTagPcm, 2, 48000, 8, 0), kSampleRefused},
        {"other sub-format", formatBytes(kWaveTagExtensible, 2, 48000, 16, 22, other), kSampleRefused},
        {"other tag", formatBytes(0x0002, 2, 48000, 16, 0), kSampleRefused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sampleTypeOfBytes(c.fmt.data()), c.type) << c.what;

    // The temporary vector lives until the end of this statement, so the pointer holds for the
    // call and the checks below use the returned struct. The expected block align is 8 * 24 / 8 =
    // 24 bytes.
    const MixFormatFields f =
        readMixFormat(formatBytes(kWaveTagExtensible, 8, 44100, 24, 22, kSubFormatPcm).data());
    EXPECT_EQ(f.channels, 8);
    EXPECT_EQ(f.rate, 44100u);
    EXPECT_EQ(f.blockAlign, 24);
    EXPECT_EQ(f.bits, 24);
}

// Reading divides by 2^(n-1), so the lowest code is exactly -1 and the highest stays one step
// below 1: 0x8000 gives -32768 / 32768, 0x7FFF gives 32767 / 32768.
TEST(LiveFormat, ReadEdges) {
    struct Case {
        int type;
        std::vector<uint8_t> bytes;
        double want;
    } cases[] = {
        {kSamplePcm16, {0x00, 0x80}, -1.0},
        {kSamplePcm16, {0xFF, 0x7F}, 32767.0 / 32768.0},
        {kSamplePcm16, {0x00, 0x40}, 0.5},
        {kSamplePcm24, {0x00, 0x00, 0x80}, -1.0},
        {kSamplePcm24, {0xFF, 0xFF, 0x7F}, 1.0 - std::ldexp(1.0, -23)},
        {kSamplePcm24, {0x01, 0x00, 0x00}, std::ldexp(1.0, -23)},
        {kSamplePcm32, {0x00, 0x00, 0x00, 0x80}, -1.0},
        {kSamplePcm32, {0x00, 0x00, 0x00, 0x40}, 0.5},
        {kSampleFloat32, {0x00, 0x00, 0xC0, 0x3F}, 1.5}, // float input is taken as it is
    };
    // Exact comparison works because the wanted values are multiples of powers of two that a float
    // holds without rounding, 1 - 2^-23 included.
    for (const Case& c : cases)
        EXPECT_EQ(readSample(c.bytes.data(), c.type), static_cast<float>(c.want))
            << "type " << c.type << " want " << c.want;
}

// Writing clamps to -1..1, scales by 2^(n-1) - 1 and rounds to nearest, so the lowest code -32768
// is not produced and 0.5 gives 16383.5, written as 16384. The row with 0.99999994f (1 - 2^-24)
// needs the product in double: 2147483647 - 128 = 2147483519, while floats of that size are 128
// apart and cannot hold it.
TEST(LiveFormat, WriteEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int type;
        float x;
        int64_t want; // the integer written (sign-extended for 24 bits)
    } cases[] = {
        {kSamplePcm16, 1.0f, 32767},
        {kSamplePcm16, -1.0f, -32767},
        {kSamplePcm16, 1.5f, 32767},
        {kSamplePcm16, -1.5f, -32767},
        {kSamplePcm16, 0.5f, 16384},
        {kSamplePcm16, nan, 0},
        {kSamplePcm24, 1.0f, 8388607},
        {kSamplePcm24, -1.0f, -8388607},
        {kSamplePcm24, 1.5f, 8388607},
        {kSamplePcm24, -1.5f, -8388607},
        {kSamplePcm24, nan, 0},
        {kSamplePcm32, 1.0f, 2147483647},
        {kSamplePcm32, -1.0f, -2147483647},
        {kSamplePcm32, 1.5f, 2147483647},
        {kSamplePcm32, -1.5f, -2147483647},
        {kSamplePcm32, 0.99999994f, 2147483519},
        {kSamplePcm32, nan, 0},
    };
    for (const Case& c : cases) {
        // The 0xAA filling marks the bytes behind the sample, so a write that is too wide shows
        // up.
        uint8_t b[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        writeSample(b, c.type, c.x);
        int64_t got = 0;
        if (c.type == kSamplePcm16) {
            int16_t v;
            std::memcpy(&v, b, 2);
            got = v;
            EXPECT_EQ(b[2], 0xAA);
        } else if (c.type == kSamplePcm24) {
            // The three bytes go into the top of a 32-bit word so that the shift back down extends
            // the sign: 01 00 80 becomes 0x80000100, then 0xFF800001, which is -8388607.
            got = static_cast<int32_t>((uint32_t(b[0]) << 8) | (uint32_t(b[1]) << 16) |
                                       (uint32_t(b[2]) << 24)) >>
                  8;
            EXPECT_EQ(b[3], 0xAA) << "a packed sample is three bytes";
        } else {
            int32_t v;
            std::memcpy(&v, b, 4);
            got = v;
        }
        EXPECT_EQ(got, c.want) << "type " << c.type << " x " << c.x;
    }
    // The byte order is checked directly here, without the decoding above: -8388607 is 0x800001 in
    // 24 bits, stored low byte first.
    uint8_t b[3];
    writeSample(b, kSamplePcm24, -1.0f);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0x00);
    EXPECT_EQ(b[2], 0x80);

    // Float output is clamped too; a NaN writes 0.
    const float fl[] = {1.5f, -2.0f, 0.25f, nan};
    const float want[] = {1.0f, -1.0f, 0.25f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        // 9.0 is none of the wanted values, so a call that writes nothing fails.
        float out = 9.0f;
        writeSample(reinterpret_cast<uint8_t*>(&out), kSampleFloat32, fl[k]);
        EXPECT_EQ(out, want[k]);
    }
}

// Every PCM code round-trips a ramp within a step and a half (reading scales by 2^-(n-1), writing by 2^(n-1)
// - 1).
TEST(LiveFormat, RoundTripWithinHalfStep) {
    // The step and a half is half a step of rounding plus nearly one step from the differing
    // scales near full level. For 32 bits the float itself is the limit: near 1 its values are
    // about 6e-8 apart, hence 1e-7.
    struct Case {
        int type, bytes;
        double step;
    } cases[] = {{kSamplePcm16, 2, 1.5 / 32767}, {kSamplePcm24, 3, 1.5 / 8388607}, {kSamplePcm32, 4, 1e-7}};
    for (const Case& c : cases) {
        double worst = 0.0;
        // 2001 values from -0.999 to 0.999, with both signs and zero; full level is left out, so
        // clamping plays no part.
        for (int i = -1000; i <= 1000; ++i) {
            const float x = static_cast<float>(i / 1000.0 * 0.999);
            uint8_t b[4] = {};
            writeSample(b, c.type, x);
            // The difference is taken in double, so the subtraction adds no float rounding of its
            // own to the error.
            worst = std::max(worst, std::fabs(static_cast<double>(readSample(b, c.type)) - x));
        }
        EXPECT_LT(worst, c.step) << "type " << c.type;
    }
}

// Six channels of packed 24-bit (18 bytes a frame) and eight of float: exactly the selected pair is read,
// and writing leaves every other byte of the buffer zero.
TEST(LiveFormat, InterleavedPairsOnly) {
    // chR is -1 for mono and equal to chL when a lone last channel serves as both sides of an
    // input.
    struct Case {
        const char* what;
        int type, channels, bytesPerSample, chL, chR;
    } cases[] = {
        {"24-bit x6, pair 1", kSamplePcm24, 6, 3, 2, 3},
        {"24-bit x6, pair 2", kSamplePcm24, 6, 3, 4, 5},
        {"float x8, pair 3", kSampleFloat32, 8, 4, 6, 7},
        {"float x8, mono output", kSampleFloat32, 8, 4, 0, -1},
        {"16-bit x3, last channel as both", kSamplePcm16, 3, 2, 2, 2},
    };
    const uint32_t frames = 64;
    for (const Case& c : cases) {
        const int align = c.channels * c.bytesPerSample;
        // Six packed samples make 6 * 3 = 18 bytes; samples padded to four bytes would make 24 and
        // shift the later channels.
        ASSERT_TRUE(c.type != kSamplePcm24 || align == 18);
        // Channel k carries (k + 1) / 16 times a frame-dependent sign: each channel is distinct.
        std::vector<uint8_t> in(frames * align);
        // The largest value is 8 / 16 = 0.5, so nothing is clamped, and the alternating sign
        // exposes a read that is one frame off.
        for (uint32_t i = 0; i < frames; ++i)
            for (int k = 0; k < c.channels; ++k)
                writeSample(in.data() + i * align + k * c.bytesPerSample, c.type,
                            static_cast<float>((k + 1) / 16.0 * ((i & 1) ? -1 : 1)));
        std::vector<float> l(frames), r(frames);
        // readPair gets a real channel for both sides, so the mono row reads its left channel
        // twice.
        const int rch = c.chR < 0 ? c.chL : c.chR;
        readPair(in.data(), frames, align, c.bytesPerSample, c.type, c.chL, rch, l.data(), r.data());
        for (uint32_t i = 0; i < frames; ++i) {
            const double s = (i & 1) ? -1 : 1;
            // The tolerance leaves room for the 16-bit error of up to 1.5 / 32767, about 4.6e-5.
            ASSERT_NEAR(l[i], (c.chL + 1) / 16.0 * s, 1e-4) << c.what << " frame " << i;
            ASSERT_NEAR(r[i], (rch + 1) / 16.0 * s, 1e-4) << c.what << " frame " << i;
        }

        // An output pair never names one channel twice: a lone last channel is written as mono.
        const int outR = c.chR == c.chL ? -1 : c.chR;
        // The zeroed buffer is what makes a stray write visible in the byte check below.
        std::vector<uint8_t> out(frames * align, 0);
        // Different sizes and signs show swapped sides. In the mono rows wr must not appear: the
        // channel has to hold 0.5, not a mix of both such as 0.125.
        std::vector<float> wl(frames, 0.5f), wr(frames, -0.25f);
        writePair(out.data(), frames, align, c.bytesPerSample, c.type, c.chL, outR, wl.data(), wr.data());
        for (uint32_t i = 0; i < frames; ++i)
            for (int k = 0; k < c.channels; ++k) {
                const float v = readSample(out.data() + i * align + k * c.bytesPerSample, c.type);
                const float want = k == c.chL ? 0.5f : (k == outR ? -0.25f : 0.0f);
                ASSERT_NEAR(v, want, 1e-4) << c.what << " frame " << i << " channel " << k;
                // The tolerance alone would accept a 24-bit remainder of up to about 838, so
                // unselected channels are compared byte by byte.
                if (want == 0.0f) {
                    for (int b = 0; b < c.bytesPerSample; ++b)
                        ASSERT_EQ(out[i * align + k * c.bytesPerSample + b], 0) << c.what;
                }
            }
    }
}

// Pair p stands for channels 2p and 2p + 1. If just the first of them exists, an input uses it for
// both sides and an output gets -1 on the right. A negative pair, or one whose first channel is
// missing, falls back to pair 0.
TEST(LiveFormat, ChannelMapping) {
    struct Case {
        int pair, channels, inL, inR, outL, outR;
    } cases[] = {
        {0, 1, 0, 0, 0, -1}, // mono
        {0, 2, 0, 1, 0, 1},  // stereo
        {3, 2, 0, 1, 0, 1},  // a saved pair beyond the channels falls back to the first
        {1, 3, 2, 2, 2, -1}, // three channels, second pair: one channel left
        {3, 8, 6, 7, 6, 7},  // eight channels, last pair
        {4, 8, 0, 1, 0, 1},  // one past the last pair
        {-1, 8, 0, 1, 0, 1}, // a damaged setting
    };
    for (const Case& c : cases) {
        // 9 is no channel in these cases, so an unset result shows. outputChannels starts with the
        // input result still in l and r and has to replace the right side with -1 itself for a
        // lone channel.
        int l = 9, r = 9;
        inputChannels(c.pair, c.channels, l, r);
        EXPECT_EQ(l, c.inL) << "in pair " << c.pair << " of " << c.channels;
        EXPECT_EQ(r, c.inR) << "in pair " << c.pair << " of " << c.channels;
        outputChannels(c.pair, c.channels, l, r);
        EXPECT_EQ(l, c.outL) << "out pair " << c.pair << " of " << c.channels;
        EXPECT_EQ(r, c.outR) << "out pair " << c.pair << " of " << c.channels;
    }
}

} // namespace
