/*
 * Lists the active audio endpoints through one shared enumerator, describing each by id, name,
 * channel count and mix rate. The input list is built from two such passes: capture endpoints,
 * then the render endpoints again as loopback entries. Endpoint notifications arrive on the audio
 * system's threads and are reduced to a posted window message, so no list is rebuilt there. The
 * text helpers pass the current language on to functions that take one.
 */
#include "live_devices.h"

#include <audioclient.h>
// The property keys link only when their GUIDs are defined in one translation unit: this one.
#include <initguid.h>

#include <functiondiscoverykeys_devpkey.h>

#include "live_engine.h"
#include "zb_settings.h"

namespace {
IMMDeviceEnumerator* gEnumerator = nullptr;
} // namespace

IMMDeviceEnumerator* deviceEnumerator() {
    // A failed creation leaves the pointer null, so the next call tries again. The pointer has no
    // lock, so first use must not overlap on two threads.
    if (!gEnumerator) {
        IMMDeviceEnumerator* e = nullptr;
        if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                       __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&e))))
            gEnumerator = e;
    }
    return gEnumerator;
}

void setDeviceEnumeratorForTest(IMMDeviceEnumerator* e) {
    gEnumerator = e;
}

std::vector<DevEntry> listDevices(int flow) {
    std::vector<DevEntry> list;
    IMMDeviceEnumerator* en = deviceEnumerator();
    if (!en) return list;
    IMMDeviceCollection* coll = nullptr;
    if (FAILED(en->EnumAudioEndpoints(flow == 1 ? eCapture : eRender, DEVICE_STATE_ACTIVE, &coll)))
        return list;
    UINT count = 0;
    // A failed count becomes 0, so the loop is skipped and the collection is still released below.
    if (FAILED(coll->GetCount(&count))) count = 0;
    for (UINT i = 0; i < count; ++i) {
        IMMDevice* dev = nullptr;
        if (FAILED(coll->Item(i, &dev))) continue;
        DevEntry e;
        LPWSTR id = nullptr;
        if (SUCCEEDED(dev->GetId(&id)) && id) {
            e.id = id;
            CoTaskMemFree(id);
        }
        IPropertyStore* props = nullptr;
        if (SUCCEEDED(dev->OpenPropertyStore(STGM_READ, &props))) {
            // The name is copied before PropVariantClear frees the string. A missing or non-text
            // name does not exclude the endpoint.
            PROPVARIANT v;
            PropVariantInit(&v);
            if (SUCCEEDED(props->GetValue(PKEY_Device_FriendlyName, &v)) && v.vt == VT_LPWSTR && v.pwszVal)
                e.name = v.pwszVal;
            PropVariantClear(&v);
            props->Release();
        }
        // This client is never initialised; it exists to read the mix format and is released at
        // once.
        IAudioClient* client = nullptr;
        if (SUCCEEDED(dev->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(&client)))) {
            WAVEFORMATEX* fmt = nullptr;
            if (SUCCEEDED(client->GetMixFormat(&fmt)) && fmt) {
                e.channels = fmt->nChannels;
                e.rate = static_cast<int>(fmt->nSamplesPerSec);
                CoTaskMemFree(fmt);
            }
            client->Release();
        }
        dev->Release();
        // The channel count doubles as the sign that the mix format was read.
        if (e.channels > 0) list.push_back(e);
    }
    coll->Release();
    return list;
}

std::vector<DevEntry> listInputs() {
    std::vector<DevEntry> list = listDevices(1);
    // Each entry is a copy, so it can be marked. It keeps the render endpoint's id, which
    // engineStart compares with the output's. Two capture and three render endpoints give five
    // entries, the last three loopback.
    for (DevEntry e : listDevices(0)) {
        e.loopback = true;
        list.push_back(e);
    }
    return list;
}

std::wstring msgText(int row) {
    return textIn(row, zbLang());
}
std::wstring devDisplayName(const DevEntry& e) {
    return devDisplayNameIn(e, zbLang());
}

std::string toUtf8(const std::wstring& s) {
    if (s.empty()) return std::string();
    // The first call measures, the second writes. The explicit length means no terminator is
    // counted: a single é gives n = 2.
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

HRESULT STDMETHODCALLTYPE DevNotify::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
        *out = static_cast<IMMNotificationClient*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DevNotify::AddRef() {
    return static_cast<ULONG>(refs.fetch_add(1) + 1);
}

ULONG STDMETHODCALLTYPE DevNotify::Release() {
    // fetch_sub returns the old count, so 1 gives n = 0 and deletes the object. The return value
    // comes from the local n, because no member may be touched after that.
    const LONG n = refs.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

namespace {
// Any change to the set of endpoints leads to one full re-enumeration on the user-interface thread.
void postDevicesChanged() {
    // With no window set the notification is dropped. PostMessageW does not wait for the window,
    // so the audio system's thread is not held up.
    HWND w = liveEngine.mainWindow.load(std::memory_order_acquire);
    if (w) PostMessageW(w, kMsgDevicesChanged, 0, 0);
}
} // namespace

HRESULT STDMETHODCALLTYPE DevNotify::OnDeviceStateChanged(LPCWSTR, DWORD) {
    postDevicesChanged();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE DevNotify::OnDeviceAdded(LPCWSTR) {
    postDevicesChanged();
    return S_OK;
}
HRESULT STDMETHODCALLTYPE DevNotify::OnDeviceRemoved(LPCWSTR) {
    postDevicesChanged();
    return S_OK;
}
// Endpoints are opened by id, never as system defaults, and property changes change no list.
HRESULT STDMETHODCALLTYPE DevNotify::OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) {
    return S_OK;
}
HRESULT STDMETHODCALLTYPE DevNotify::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) {
    return S_OK;
}
