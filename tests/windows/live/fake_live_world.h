// A simulated world for the live application's run-state logic: endpoints that come and go, an
// engine that refuses devices it cannot find, window timers on a virtual clock (repeating until
// killed, as window timers do), posted messages at chosen times, and a record of what the window
// showed and what was saved.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "live_app_state.h"

struct FakeLiveWorld : LiveAppEffects {
    // Endpoints now present. Inputs: capture endpoints; every output also appears as a loopback input.
    std::vector<DevEntry> captures, renders;
    int enumerations = 0;
    int notifications = 0;

    struct StartCall {
        std::wstring in, out;
        bool inLoop;
        int inPair, outPair, bufferMs;
        long long at;
    };
    std::vector<StartCall> starts;
    int stops = 0;
    bool running = false;
    std::wstring refuseWith; // non-empty: the engine refuses every start with this text
    std::wstring failureText = L"Output: device invalidated";
    LiveStatusFigures figures;

    int lang = 1;
    std::map<int, LiveBox> boxes;
    std::map<int, std::wstring> texts;
    std::wstring status;
    uint32_t colour = 0;
    bool checked = false;
    int invalidations = 0;
    bool awake = false;
    std::vector<bool> awakeCalls;
    std::vector<LiveConfig> saves;
    int lastStateSaves = 0;

    // Virtual time in ms; timers and posted events run in time order.
    long long now = 0;
    struct Timer {
        long long due;
        int period;
    };
    std::map<int, Timer> timers;
    std::map<int, int> timerRuns;
    std::multimap<long long, std::function<void()>> events;
    LiveApp* app = nullptr;

    // --- the world
    static DevEntry dev(const wchar_t* id, const wchar_t* name, int channels = 2, int rate = 48000) {
        DevEntry d;
        d.id = id;
        d.name = name;
        d.channels = channels;
        d.rate = rate;
        return d;
    }
    bool present(const DevEntry& d, bool input) const {
        const auto& list = input && !d.loopback ? captures : renders;
        for (const auto& e : list)
            if (e.id == d.id) return true;
        return false;
    }
    void removeDevice(const std::wstring& id) {
        for (auto* list : {&captures, &renders})
            for (size_t i = 0; i < list->size(); ++i)
                if ((*list)[i].id == id) list->erase(list->begin() + long(i--));
    }
    // Posts at a time from now (as the notification thread and the audio threads do).
    void post(long long afterMs, std::function<void()> fn) { events.emplace(now + afterMs, std::move(fn)); }
    void postDevicesChanged(long long afterMs) {
        post(afterMs, [this] {
            ++notifications;
            app->onDevicesChanged();
        });
    }
    // An audio thread fails: the engine keeps its running flag until the window stops it.
    void postEngineError(long long afterMs) {
        post(afterMs, [this] { app->onEngineError(); });
    }

    // Runs everything due within ms.
    void advance(long long ms) {
        const long long end = now + ms;
        for (;;) {
            long long next = end + 1;
            int timerId = 0;
            for (const auto& t : timers)
                if (t.second.due < next) {
                    next = t.second.due;
                    timerId = t.first;
                }
            const bool eventFirst =
                !events.empty() && events.begin()->first <= next && events.begin()->first <= end;
            if (eventFirst) {
                now = events.begin()->first;
                auto fn = events.begin()->second;
                events.erase(events.begin());
                fn();
                continue;
            }
            if (next > end) break;
            now = next;
            timers[timerId].due = now + timers[timerId].period;
            ++timerRuns[timerId];
            app->onTimer(timerId);
        }
        now = end;
    }
    bool armed(int id) const { return timers.count(id) != 0; }

    // --- effects
    std::wstring engineStart(const DevEntry& in, const DevEntry& out, int inPair, int outPair,
                             int bufferMs) override {
        engineStop();
        starts.push_back({in.id, out.id, in.loopback, inPair, outPair, bufferMs, now});
        if (in.loopback && in.id == out.id) return L"feedback";
        if (!refuseWith.empty()) return refuseWith;
        if (!present(in, true)) return L"Input: device invalidated";
        if (!present(out, false)) return L"Output: device invalidated";
        running = true;
        return L"";
    }
    void engineStop() override {
        ++stops;
        running = false;
    }
    bool engineRunning() override { return running; }
    std::wstring engineErrorText() override { return failureText; }
    LiveStatusFigures engineFigures() override { return figures; }
    std::vector<DevEntry> listInputs() override {
        ++enumerations;
        std::vector<DevEntry> l = captures;
        for (auto r : renders) {
            r.loopback = true;
            l.push_back(r);
        }
        return l;
    }
    std::vector<DevEntry> listOutputs() override { return renders; }
    int language() override { return lang; }
    void showBox(int id, const LiveBox& b) override { boxes[id] = b; }
    void setText(int id, const std::wstring& t) override { texts[id] = t; }
    void setStatus(const std::wstring& t, uint32_t c) override {
        status = t;
        colour = c;
    }
    void setAutostartCheck(bool c) override { checked = c; }
    void invalidateAll() override { ++invalidations; }
    void armTimer(int id, int ms) override { timers[id] = {now + ms, ms}; }
    void killTimer(int id) override { timers.erase(id); }
    void keepAwake(bool on) override {
        awake = on;
        awakeCalls.push_back(on);
    }
    void saveSettings(const LiveConfig& c) override { saves.push_back(c); }
    void saveLastState() override { ++lastStateSaves; }
};
