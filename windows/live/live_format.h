// Sample formats of the live engine's endpoints: which mix formats it accepts, and the conversions between a
// device buffer and the engine's float blocks. Platform-free: a mix format is read from its raw bytes (the
// WAVEFORMATEX / WAVEFORMATEXTENSIBLE layout), so the decisions are tested without Windows headers.
#pragma once

#include <cstdint>

// Sample type codes.
enum LiveSampleType {
    kSampleFloat32 = 0,
    kSamplePcm16 = 1,
    kSamplePcm24 = 2, // packed in 3 bytes
    kSamplePcm32 = 3, // also 24 valid bits in a 32-bit container
    kSampleRefused = 4,
};

// The fields of a mix format the engine looks at, read from the format's bytes.
struct MixFormatFields {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    uint16_t extraSize = 0;
    uint8_t subFormat[16] = {}; // only for the extensible tag with an extra size of at least 22
};

constexpr uint16_t kWaveTagPcm = 0x0001;
constexpr uint16_t kWaveTagFloat = 0x0003;
constexpr uint16_t kWaveTagExtensible = 0xFFFE;
// Sub-format GUIDs in memory order: {00000001-0000-0010-8000-00AA00389B71} and {00000003-...}.
extern const uint8_t kSubFormatPcm[16];
extern const uint8_t kSubFormatFloat[16];

// Reads the fields of a format starting at bytes (18 bytes, plus 22 more when the extra size says so).
MixFormatFields readMixFormat(const uint8_t* bytes);
// The sample type code of a format.
int sampleTypeOf(const MixFormatFields& f);
int sampleTypeOfBytes(const uint8_t* bytes);

// Converts frames of two channels (chL, chR; equal for a mono source) from an interleaved device buffer into
// left and right. Frames are blockAlign bytes apart, a sample sits at channel index x bytesPerSample.
void readPair(const uint8_t* data, uint32_t frames, int blockAlign, int bytesPerSample, int type, int chL,
              int chR, float* left, float* right);
// Writes left to channel chL and, when chR >= 0, right to chR; other bytes stay as they are. Each value is
// clamped to -1 ... +1 first (a NaN writes 0).
void writePair(uint8_t* data, uint32_t frames, int blockAlign, int bytesPerSample, int type, int chL, int chR,
               const float* left, const float* right);

// Single-sample conversions (exposed for the edge checks).
float readSample(const uint8_t* p, int type);
void writeSample(uint8_t* p, int type, float x);

// Channel pair selection. Input: l = 2 x pair, or 0 when beyond the channels; r = l + 1 when it exists, else
// l. Output: the same, but r = -1 when there is no second channel.
void inputChannels(int pair, int channels, int& l, int& r);
void outputChannels(int pair, int channels, int& l, int& r);
