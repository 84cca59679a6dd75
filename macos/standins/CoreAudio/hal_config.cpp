/*
 * Turns the text of a device-set file into DeviceSetup records. parseDeviceSet works line by line:
 * it cuts comments, starts a new record at each section mark and otherwise hands the value to
 * small readers for numbers, transport names, stream lists and input feeds. A key writes to the
 * latest record, so keys that describe streams depend on the stream list given before them. The
 * first bad line ends the parse with its number and a reason, and the caller's list is replaced
 * only after the whole text has passed.
 */
#include "hal_config.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace zbhal {

namespace {

// Also drops a carriage return, so files with Windows line ends read the same as others.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    std::istringstream in(s);
    std::string x;
    while (in >> x)
        w.push_back(x);
    return w;
}

// Numbers are read the same whatever the C locale says.
bool num(const std::string& s, double& v) {
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars takes a minus sign but no plus sign, so a leading '+' is skipped here.
    if (b != e && *b == '+') ++b;
    const auto r = std::from_chars(b, e, v);
    // The pointer test refuses trailing text such as "48000Hz"; v - v is NaN for an infinity,
    // which fails the last test.
    return r.ec == std::errc() && r.ptr == e && v == v && v - v == 0; // finite
}

// Reads through num, so "1e3" is accepted as 1000 while "1.5" and "-1" are refused. The range test
// comes before the cast because converting an out-of-range double to an integer is undefined.
bool unum(const std::string& s, uint32_t& v) {
    double d;
    if (!num(s, d) || d < 0 || d > 4294967295.0 || d != double(uint64_t(d))) return false;
    v = uint32_t(d);
    return true;
}

bool transport(const std::string& s, uint32_t& t) {
    static const struct {
        const char* name;
        uint32_t code;
    } kTable[] = {{"unknown", 0},           {"builtin", 0x626C746E},     {"aggregate", 0x67727570},
                  {"virtual", 0x76697274},  {"pci", 0x70636920},         {"usb", 0x75736220},
                  {"firewire", 0x31333934}, {"bluetooth", 0x626C7565},   {"bluetoothle", 0x626C6561},
                  {"hdmi", 0x68646D69},     {"displayport", 0x64707274}, {"airplay", 0x61697270},
                  {"avb", 0x65617662},      {"thunderbolt", 0x7468756E}};
    for (const auto& e : kTable)
        if (s == e.name) {
            t = e.code;
            return true;
        }
    return false;
}

// "a b c" into per-stream numbers; the stream lists must exist before per-stream extras are given.
bool perStream(const std::vector<std::string>& w, std::vector<StreamSetup>& streams, int StreamSetup::*field,
               uint32_t StreamSetup::*ufield) {
    // One number for each stream is required: two streams with a single value fail rather than
    // leaving the second at its default.
    if (w.size() != streams.size()) return false;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t v;
        if (!unum(w[i], v)) return false;
        // Callers pass exactly one of the two member pointers, as the target fields differ in
        // signedness.
        if (field) streams[i].*field = int(v);
        if (ufield) streams[i].*ufield = v;
    }
    return true;
}

// Optional words left out keep the InputFeed defaults: "sine 440 0.25" sets freq and amp and
// leaves channel at -1, so it feeds every input channel.
bool feedFrom(const std::vector<std::string>& w, InputFeed& f) {
    if (w.empty()) return false;
    uint32_t ch;
    if (w[0] == "sine") {
        if (w.size() < 3 || w.size() > 4 || !num(w[1], f.freq) || !num(w[2], f.amp)) return false;
        f.kind = InputFeed::Sine;
        if (w.size() == 4) {
            if (!unum(w[3], ch)) return false;
            f.channel = int(ch);
        }
        return true;
    }
    if (w[0] == "music") {
        if (w.size() > 3) return false;
        f.kind = InputFeed::Music;
        if (w.size() >= 2 && !unum(w[1], f.seed)) return false;
        if (w.size() == 3) {
            if (!unum(w[2], ch)) return false;
            f.channel = int(ch);
        }
        return true;
    }
    if (w[0] == "silence") {
        if (w.size() > 2) return false;
        f.kind = InputFeed::Silence;
        if (w.size() == 2) {
            if (!unum(w[1], ch)) return false;
            f.channel = int(ch);
        }
        return true;
    }
    return false;
}

} // namespace

bool parseDeviceSet(const std::string& text, std::vector<DeviceSetup>& out, std::string& error) {
    std::vector<DeviceSetup> devs;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Returns false so that the parser can set the error and leave in one statement; lineNo is
    // captured by reference and so names the line being read.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        const size_t hash = raw.find('#');
        // A '#' starts a comment anywhere, so names and paths cannot contain one.
        const std::string line = trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (line.empty()) continue;
        if (line == "[device]") {
            devs.emplace_back();
            continue;
        }
        // Only the first '=' splits the line; later ones belong to the value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected key = value");
        if (devs.empty()) return fail("a key before the first [device]");
        DeviceSetup& d = devs.back();
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        const std::vector<std::string> w = words(value);
        double x;
        bool ok = true;
        if (key == "name") {
            d.name = value;
        } else if (key == "uid") {
            d.uid = value;
        } else if (key == "manufacturer") {
            d.manufacturer = value;
        } else if (key == "transport") {
            ok = transport(value, d.transport);
        } else if (key == "rate") {
            ok = num(value, d.rate) && d.rate > 0;
        } else if (key == "rates") {
            d.rates.clear();
            for (const std::string& s : w) {
                ok = ok && num(s, x) && x > 0;
                d.rates.push_back(x);
            }
        } else if (key == "drift_ppm") {
            ok = num(value, x) && x > -100000 && x < 100000;
            // Parts per million become a fraction: 50 gives 0.00005, which makes a 48000 Hz clock
            // run at 48002.4.
            d.drift = x * 1e-6;
        } else if (key == "inputs" || key == "outputs") {
            std::vector<StreamSetup>& s = key == "inputs" ? d.inputs : d.outputs;
            // Rebuilding the list drops any latency or short_frames values given before, so those
            // keys must follow this one.
            s.clear();
            for (const std::string& c : w) {
                uint32_t n = 0;
                ok = ok && unum(c, n) && n >= 1 && n <= 64;
                StreamSetup st;
                st.channels = int(n);
                s.push_back(st);
            }
        } else if (key == "input_latency") {
            ok = perStream(w, d.inputs, nullptr, &StreamSetup::latency);
        } else if (key == "output_latency") {
            ok = perStream(w, d.outputs, nullptr, &StreamSetup::latency);
        } else if (key == "short_frames_in") {
            ok = perStream(w, d.inputs, &StreamSetup::shortFrames, nullptr);
        } else if (key == "short_frames_out") {
            ok = perStream(w, d.outputs, &StreamSetup::shortFrames, nullptr);
        } else if (key == "buffer") {
            // Not compared with buffer_range, whose line may come later; addDeviceLocked clamps
            // the size into the range, unless a grant replaces it.
            ok = unum(value, d.bufferFrames) && d.bufferFrames >= 1;
        } else if (key == "buffer_range") {
            ok = w.size() == 2 && unum(w[0], d.minBuffer) && unum(w[1], d.maxBuffer) && d.minBuffer >= 1 &&
                 d.minBuffer <= d.maxBuffer && d.maxBuffer <= 16384;
        } else if (key == "grant") {
            ok = unum(value, d.grant) && d.grant <= 16384;
        } else if (key == "latency") {
            ok = w.size() == 2 && unum(w[0], d.inLatency) && unum(w[1], d.outLatency);
        } else if (key == "safety") {
            ok = w.size() == 2 && unum(w[0], d.inSafety) && unum(w[1], d.outSafety);
        } else if (key == "source_in" || key == "source_out") {
            DataSourceSetup s;
            ok = !w.empty() && unum(w[0], s.id);
            if (ok) {
                // The name is everything after the id, inner spaces included: "1 Internal Mic"
                // gives id 1 and "Internal Mic", and "1" alone gives an unnamed source.
                const std::string name = trim(value.substr(value.find(w[0]) + w[0].size()));
                s.named = !name.empty();
                s.name = name;
                (key == "source_in" ? d.inSources : d.outSources).push_back(s);
            }
        } else if (key == "jitter_ms") {
            ok = num(value, x) && x >= 0 && x < 1000;
            d.jitter = x / 1000.0;
        } else if (key == "feed") {
            InputFeed f;
            if (!w.empty() && w[0] == "wav") {
                // The path may hold spaces; a trailing number is the channel.
                std::string rest = trim(value.substr(3));
                const size_t sp = rest.find_last_of(' ');
                uint32_t ch;
                // "wav my loop.wav 1" yields the path "my loop.wav" and channel 1; in "wav my
                // loop.wav" the last word is no number, so the whole rest is the path.
                if (sp != std::string::npos && unum(rest.substr(sp + 1), ch)) {
                    f.channel = int(ch);
                    rest = trim(rest.substr(0, sp));
                }
                f.kind = InputFeed::Wav;
                f.path = rest;
                ok = !rest.empty();
            } else {
                ok = feedFrom(w, f);
            }
            if (ok) d.feeds.push_back(f);
        } else if (key == "record") {
            // The last word is the length in seconds and what precedes it is the path, which may
            // thus hold spaces.
            const size_t sp = value.find_last_of(' ');
            ok = sp != std::string::npos && num(value.substr(sp + 1), d.recordSeconds) &&
                 d.recordSeconds > 0 && d.recordSeconds <= 3600;
            if (ok) d.recordPath = trim(value.substr(0, sp));
            ok = ok && !d.recordPath.empty();
        } else {
            return fail("unknown key \"" + key + "\"");
        }
        if (!ok) return fail("bad value for " + key + ": \"" + value + "\"");
    }
    // Checked only after all lines are read, since name and uid may stand anywhere in their
    // section. Devices are counted from 1 in the message.
    for (size_t i = 0; i < devs.size(); ++i) {
        if (devs[i].name.empty() || devs[i].uid.empty()) {
            error = "device " + std::to_string(i + 1) + " needs a name and a uid";
            return false;
        }
    }
    out = std::move(devs);
    return true;
}

bool readDeviceSet(const std::string& path, std::vector<DeviceSetup>& out, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return parseDeviceSet(ss.str(), out, error);
}

} // namespace zbhal
