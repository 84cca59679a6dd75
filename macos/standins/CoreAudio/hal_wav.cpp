/*
 * Converts between WAV bytes and interleaved float samples. Reading loads the whole file, walks
 * its chunks to find the format and the sample data, and decodes only afterwards, so the two
 * chunks may come in either order. Writing builds a fixed 44-byte header in memory, then appends
 * the samples one by one. Both directions assemble multi-byte values by shifts, which keeps the
 * files little-endian on any machine.
 */
#include "hal_wav.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zbhal {

namespace {

// Only the top byte needs the cast: shifted by 24 as an int, a value from 0x80 up would reach the
// sign bit.
uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

void put32(std::vector<unsigned char>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}
void put16(std::vector<unsigned char>& v, uint16_t x) {
    v.push_back(static_cast<unsigned char>(x));
    v.push_back(static_cast<unsigned char>(x >> 8));
}

} // namespace

bool readWav(const std::string& path, WavData& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) ||
        std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        error = path + " is no WAV file";
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    double rate = 0;
    size_t pos = 12;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    while (pos + 8 <= bytes.size()) {
        const unsigned char* c = bytes.data() + pos;
        const size_t size = le32(c + 4);
        const size_t avail = bytes.size() - pos - 8;
        const size_t body = size < avail ? size : avail; // a cut file keeps what it has
        if (!std::memcmp(c, "fmt ", 4) && body >= 16) {
            format = le16(c + 8);
            channels = le16(c + 10);
            rate = le32(c + 12);
            bits = le16(c + 22);
            if (format == 0xFFFE && body >= 26) format = le16(c + 32); // extensible: the sub-format's tag
        } else if (!std::memcmp(c, "data", 4)) {
            data = c + 8;
            dataSize = body;
        }
        // Chunks are padded to an even length that their size field leaves out: a body of 5 bytes
        // moves pos by 8 + 5 + 1 = 14. The pad may carry pos past the end, which the loop
        // condition catches.
        pos += 8 + body + (body & 1);
    }
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!data || channels <= 0 || rate <= 0 || (!pcm && !flt)) {
        error = path + ": unsupported WAV format";
        return false;
    }
    const size_t bytesPer = size_t(bits / 8);
    // Rounds down to whole frames: 10 bytes of 16-bit stereo give 10 / 2 / 2 * 2 = 4 samples, and
    // the last 2 bytes are dropped.
    const size_t count = dataSize / bytesPer / size_t(channels) * size_t(channels);
    out.rate = rate;
    out.channels = channels;
    out.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * bytesPer;
        float v;
        if (flt) {
            uint32_t u = le32(p);
            std::memcpy(&v, &u, 4);
        } else if (bits == 16) {
            v = float(int16_t(le16(p))) / 32768.0f;
        } else if (bits == 24) {
            // The three bytes fill the upper part of the word so that the shift back by 8 extends
            // the sign: 00 00 80 becomes 0x80000000, then -8388608, which scales to -1.0.
            const int32_t s =
                int32_t(uint32_t(p[0] << 8) | uint32_t(p[1] << 16) | (uint32_t(p[2]) << 24)) >> 8;
            v = float(s) / 8388608.0f;
        } else {
            v = float(double(int32_t(le32(p))) / 2147483648.0);
        }
        out.samples[i] = v;
    }
    return true;
}

bool writeWav(const std::string& path, const WavData& d) {
    if (d.channels <= 0) return false;
    const uint32_t dataBytes = uint32_t(d.samples.size() * 4);
    std::vector<unsigned char> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36.
    put32(h, 36 + dataBytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 3);
    put16(h, uint16_t(d.channels));
    put32(h, uint32_t(d.rate));
    put32(h, uint32_t(d.rate) * 4u * uint32_t(d.channels));
    put16(h, uint16_t(4 * d.channels));
    put16(h, 32);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, dataBytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    for (float s : d.samples) { // little-endian floats, whatever the machine
        uint32_t u;
        std::memcpy(&u, &s, 4);
        const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
        ok = ok && std::fwrite(b, 1, 4, f) == 4;
    }
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // because buffered bytes may fail only here.
    return std::fclose(f) == 0 && ok;
}

} // namespace zbhal
