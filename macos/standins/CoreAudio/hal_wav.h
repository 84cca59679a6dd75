// WAV files for the simulated hardware's inputs and recordings: read 16/24/32-bit integer and 32-bit float
// PCM, write 32-bit float.
#pragma once

#include <string>
#include <vector>

namespace zbhal {

struct WavData {
    double rate = 0.0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

bool readWav(const std::string& path, WavData& out, std::string& error);
bool writeWav(const std::string& path, const WavData& data);

} // namespace zbhal
