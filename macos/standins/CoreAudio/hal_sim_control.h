// Not an Apple header: the test side of the simulated audio hardware. Devices are added and removed (a device
// that comes back gets a new id, as on macOS), their rates change, starts fail on request, inputs play sines,
// a music-like signal or WAV files, outputs are recorded.
//
// Time: by default each running device has a thread that calls its IOProcs at the device's true clock
// (nominal rate times 1 + drift) in real time. In virtual time nothing runs by itself: run() advances the
// host clock (mach_absolute_time reads it) and hands each device cycle, in time order, to that device's
// thread, as fast as the machine goes. Two virtual runs of the same script are identical.
//
// With the environment variable ZBHAL_REPORT_LATE set, each real-time device thread, as it ends, writes to
// the standard error how often the machine held its cycles back by more than a buffer (a real device would
// have lost them; a stretch of late cycles counts once) and its worst delay.
#pragma once

#include <CoreAudio/AudioHardware.h>
#include <CoreAudio/hal_device_setup.h>

#include <string>
#include <vector>

namespace zbhal {

// Removes every device and listener and starts the ids anew; virtual time starts its clock at 1000 s. No
// device may be running (their IOProcs are stopped first). The device-set file is not read after this.
void reset(bool virtualTime);
bool isVirtualTime();

AudioObjectID
addDevice(const DeviceSetup& setup);     // 0 without a name or uid, or with a rate or drift unusable
bool removeDevice(AudioObjectID device); // the device vanishes: its IOProcs are no longer called

// Changes the nominal rate as the system settings would (listeners hear of it); a running clock continues at
// the new rate from its next cycle.
bool setNominalRate(AudioObjectID device, double rate);
bool setDrift(AudioObjectID device, double drift);
// The next `times` starts (negative: every start until cleared with status 0) fail with status.
bool failStart(AudioObjectID device, OSStatus status, int times = -1);
bool setFeed(AudioObjectID device, const InputFeed& feed);
// From now on the device's output channels are kept for up to `seconds` (earlier recordings are dropped).
bool record(AudioObjectID device, double seconds);
std::vector<float> recorded(AudioObjectID device, int channel);
bool writeRecording(AudioObjectID device, const std::string& path);
// Cycles due in [at, at + seconds) of the host clock (seconds) are lost, as in a system stall: no IOProc
// call, silence out, and an overload notification.
bool stall(AudioObjectID device, double at, double seconds);

// Virtual time only: runs every due device cycle for the next `seconds`, then leaves the clock there.
void run(double seconds);
double nowSeconds(); // the host clock in seconds

uint64_t cycles(AudioObjectID device);    // cycles since the device was added (lost ones included)
uint64_t overloads(AudioObjectID device); // lost cycles

// Adds the devices of a device-set file (hal_config.h). The application reads the file named by the
// environment variable ZBHAL_DEVICES on its first hardware call.
bool loadDeviceSet(const std::string& path, std::string& error);

} // namespace zbhal
