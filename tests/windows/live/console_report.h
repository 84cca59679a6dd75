// Reading the console modes' German report back: lines and the per-second figures. Shared by the
// tests of the course and of the real program's output.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> reportLines(const std::string& s) {
    std::vector<std::string> l;
    std::istringstream in(s);
    for (std::string x; std::getline(in, x);)
        l.push_back(x);
    return l;
}

inline std::string firstLine(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

struct ReportSecond {
    double s;
    long packets, callbacks, dropouts, gaps;
    double ring, latency, dsp;
};

inline bool parseReportSecond(const std::string& line, ReportSecond& r) {
    return std::sscanf(line.c_str(),
                       " %lf s: Ein-Pakete %ld, Aus-R\xC3\xBC"
                       "ckrufe %ld, Aussetzer %ld, L\xC3\xBC"
                       "cken %ld, Ring %lf ms, Latenz %lf ms, DSP %lf %%",
                       &r.s, &r.packets, &r.callbacks, &r.dropouts, &r.gaps, &r.ring, &r.latency,
                       &r.dsp) == 8;
}
