// The Windows live application's audio endpoints: the lists its device boxes offer, the process-wide
// endpoint enumerator, the notification object that tells the main window about endpoint changes, and the
// texts in the current language.
#pragma once

#include <windows.h>

#include <mmdeviceapi.h>

#include <atomic>
#include <string>
#include <vector>

#include "live_names.h"

// Posted to the main window when endpoints come, go or change state (no parameters).
constexpr UINT kMsgDevicesChanged = WM_APP + 1;

// The enumerator for the whole process, created on first use and kept; null when it cannot be created.
// Call on a thread that has entered COM.
IMMDeviceEnumerator* deviceEnumerator();
// Tests: makes e the process-wide enumerator (the previous one is not released).
void setDeviceEnumeratorForTest(IMMDeviceEnumerator* e);

// Active endpoints of a flow (eRender 0, eCapture 1) in the system's order; endpoints whose mix format cannot
// be read are left out.
std::vector<DevEntry> listDevices(int flow);
// Capture endpoints, then one loopback entry per render endpoint.
std::vector<DevEntry> listInputs();

// The current language's versions of the platform-free texts.
std::wstring msgText(int row);
std::wstring devDisplayName(const DevEntry& e);
std::string toUtf8(const std::wstring& s);

// Receives the audio system's endpoint notifications on its own threads and turns the ones that change the
// lists into one kMsgDevicesChanged each. Created with a count of 1; Release deletes it at 0.
class DevNotify : public IMMNotificationClient {
  public:
    DevNotify() = default;
    virtual ~DevNotify() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override;

  private:
    std::atomic<LONG> refs{1};
};
