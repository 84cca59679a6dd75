// The resources of "ZBVELMORA Live.exe", read back from the built file as Windows reads them: the manifest's
// fields, the version block through the version API, and icon group 1 with its six 32-bit images, each
// decoded and checked for the mark (lime pixels on a dark, opaque square with transparent corners).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The executable's path from the environment (a Unix path becomes one on Wine's Z: drive).
std::wstring exePath() {
    // An unset variable becomes an empty string, which comes out as an empty path and is reported
    // by SetUp.
    const char* p = std::getenv("ZB_LIVE_EXE");
    std::string s = p ? p : "";
    // For example, "/opt/a.exe" becomes "Z:\opt\a.exe"; a path that doesn't start with a slash
    // stays as it is.
    if (!s.empty() && s[0] == '/') {
        for (char& c : s)
            if (c == '/') c = '\\';
        s = "Z:" + s;
    }
    // With length -1 the count includes the terminating zero, so the string gets n - 1 characters.
    // An empty input gives 1 and a failed conversion 0; both yield an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    return w;
}

// Maps the executable afresh for each test, as gtest builds a new fixture every time.
class Exe : public ::testing::Test {
  protected:
    // A failed assertion here makes gtest skip the test body, but TearDown still runs, hence its
    // null check.
    void SetUp() override {
        path = exePath();
        ASSERT_FALSE(path.empty()) << "ZB_LIVE_EXE not set";
        // Mapped as data, the executable runs no code, yet the resource functions accept the
        // handle.
        mod =
            LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(mod, nullptr) << "cannot load the executable as data, error " << GetLastError();
    }
    void TearDown() override {
        if (mod) FreeLibrary(mod);
    }
    // Takes type before name, the reverse of FindResourceW. The bytes are copied, so they don't
    // depend on the module staying loaded; a resource that can't be found or locked gives an empty
    // vector.
    std::vector<uint8_t> resource(LPCWSTR type, LPCWSTR name) {
        HRSRC r = FindResourceW(mod, name, type);
        if (!r) return {};
        HGLOBAL g = LoadResource(mod, r);
        const auto* p = static_cast<const uint8_t*>(LockResource(g));
        const DWORD n = SizeofResource(mod, r);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
    std::wstring path;
    HMODULE mod = nullptr;
};

TEST_F(Exe, ManifestNamesTheAssemblyAndItsSettings) {
    // Type 24 is RT_MANIFEST, and id 1 is the one Windows uses for a process manifest.
    const auto bytes = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(bytes.empty()) << "no manifest with id 1";
    const std::string m(bytes.begin(), bytes.end());
    const char* const wanted[] = {
        "name=\"Quorvane.ZBVELMORA.Live\" version=\"1.0.8.0\"",
        "<description>ZBVELMORA Live</description>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        ">true/pm</dpiAware>",
        ">PerMonitorV2</dpiAwareness>",
        ">UTF-8</activeCodePage>",
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
    };
    // Plain substring search: attribute order, quotes and spacing must match exactly, so merely
    // reformatting the manifest can fail this test.
    for (const char* w : wanted)
        EXPECT_NE(m.find(w), std::string::npos) << "manifest lacks " << w;
    // Exactly one process manifest: a second one (e.g. a toolchain default) would be ambiguous.
    int manifests = 0;
    // The callback must be a plain function pointer, so the lambda captures nothing and gets the
    // counter's address through the LONG_PTR argument.
    EnumResourceNamesW(
        mod, MAKEINTRESOURCEW(24),
        [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR n) -> BOOL {
            ++*reinterpret_cast<int*>(n);
            // TRUE keeps the enumeration going; stopping at the first hit would hide a second
            // manifest.
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&manifests));
    EXPECT_EQ(manifests, 1);
}

TEST_F(Exe, VersionBlockInGermanUnicode) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    // VerQueryValueW returns pointers into this buffer, so it has to outlive fixed, tr and each
    // string value.
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts, high word first: 1.0 in MS and 8.0 in LS make 1.0.8.0.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, (8u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, (8u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    struct Translation {
        WORD lang, codePage;
    }* tr = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len));
    // Equality, not a minimum: the block must list exactly one language and code page pair.
    ASSERT_EQ(len, sizeof(Translation));
    EXPECT_EQ(tr->lang, 0x0407);
    EXPECT_EQ(tr->codePage, 1200);

    const struct {
        const wchar_t* key;
        const wchar_t* value;
    } strings[] = {
        {L"FileDescription", L"ZBVELMORA Live"},
        {L"ProductName", L"ZBVELMORA"},
        {L"CompanyName", L"Quorvane"},
        {L"OriginalFilename", L"ZBVELMORA Live.exe"},
        {L"FileVersion", L"1.0.8"},
        {L"ProductVersion", L"1.0.8"},
    };
    for (const auto& s : strings) {
        // The table name is the translation pair in hex: 0407 is German, and 04B0 is 1200, UTF-16.
        const std::wstring q = std::wstring(L"\\StringFileInfo\\040704B0\\") + s.key;
        wchar_t* v = nullptr;
        ASSERT_TRUE(VerQueryValueW(block.data(), q.c_str(), reinterpret_cast<void**>(&v), &len))
            << "no string " << std::string(q.begin(), q.end());
        EXPECT_EQ(std::wstring(v), std::wstring(s.value)) << std::string(q.begin(), q.end());
    }
}

#pragma pack(push, 2)
struct GroupHeader {
    WORD reserved, type, count;
};
// Two-byte packing keeps an entry at its stored 14 bytes; natural alignment would pad it to 16 and
// shift every entry after the first.
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// PNG stores integers with the high byte first, so 00 00 01 00 reads as 256.
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Counts of the image's pixels by kind, read from the icon the system builds from the resource bits.
struct Census {
    // Lime and dark are counted only among opaque pixels; partly transparent ones add to the total
    // alone.
    int transparent = 0, opaque = 0, lime = 0, dark = 0, total = 0;
};

// On failure the counts stay zero, which the caller notices because total then differs from size *
// size.
Census census(HICON icon, int size) {
    Census c;
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return c;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = size;
    // A negative height asks for rows from top to bottom.
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> px(size_t(size) * size);
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, UINT(size), px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // GetIconInfo hands out bitmaps that the caller must delete; doing so before the row check
    // covers the early return too.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (rows != size) return c;
    for (uint32_t p : px) {
        // Blue is the lowest byte and alpha the highest: 0xFFC8F03C is opaque with r 200, g 240, b
        // 60, and counts as lime.
        const int a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        ++c.total;
        if (a == 0) ++c.transparent;
        if (a == 255) {
            ++c.opaque;
            if (g > 200 && r > 150 && b < 120) ++c.lime;
            if (r < 48 && g < 48 && b < 48) ++c.dark;
        }
    }
    return c;
}

TEST_F(Exe, IconGroupOneHoldsSixThirtyTwoBitImagesOfTheMark) {
    const auto group = resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1)); // RT_GROUP_ICON
    ASSERT_GE(group.size(), sizeof(GroupHeader));
    GroupHeader h;
    std::memcpy(&h, group.data(), sizeof h);
    EXPECT_EQ(h.type, 1);
    ASSERT_EQ(h.count, 6);
    // Six entries make 6 + 6 * 14 = 90 bytes, so the copies in the loop stay within the data.
    ASSERT_EQ(group.size(), sizeof(GroupHeader) + h.count * sizeof(GroupEntry));
    const int sizes[6] = {16, 24, 32, 48, 64, 256};
    for (int k = 0; k < 6; ++k) {
        GroupEntry e;
        std::memcpy(&e, group.data() + sizeof(GroupHeader) + k * sizeof(GroupEntry), sizeof e);
        const int size = sizes[k];
        SCOPED_TRACE("icon " + std::to_string(size));
        // The field is one byte wide, so 256 is stored as 0.
        EXPECT_EQ(e.width, size % 256);
        EXPECT_EQ(e.height, size % 256);
        EXPECT_EQ(e.bitCount, 32);
        const auto img = resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(e.id)); // RT_ICON
        ASSERT_EQ(img.size(), e.bytes);
        // The image itself: a 32-bit bitmap (colour + mask, height doubled) or an RGBA PNG.
        if (img.size() >= 8 && std::memcmp(img.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
            // The 8-byte signature and the 25-byte IHDR chunk, which holds the fields read below.
            ASSERT_GE(img.size(), 33u);
            EXPECT_EQ(be32(&img[16]), uint32_t(size));
            EXPECT_EQ(be32(&img[20]), uint32_t(size));
            EXPECT_EQ(img[24], 8) << "bits per channel";
            EXPECT_EQ(img[25], 6) << "colour type RGBA";
        } else {
            BITMAPINFOHEADER bih;
            ASSERT_GE(img.size(), sizeof bih);
            std::memcpy(&bih, img.data(), sizeof bih);
            EXPECT_EQ(bih.biWidth, size);
            EXPECT_EQ(bih.biHeight, 2 * size);
            EXPECT_EQ(bih.biBitCount, 32);
            // Mask rows hold one bit per pixel, padded to 4 bytes: at size 24 that is 4 * 24 = 96
            // bytes, and the whole image has 40 + 2304 + 96 = 2440.
            const size_t maskBytes = size_t((size + 31) / 32 * 4) * size;
            EXPECT_EQ(img.size(), sizeof bih + size_t(size) * size * 4 + maskBytes);
        }
        // Decoded as the system does: the mark's colours where they belong.
        HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(img.data()), DWORD(img.size()), TRUE,
                                              0x00030000, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr);
        const Census c = census(icon, size);
        DestroyIcon(icon);
        // Also keeps the divisions in the printout below from having a zero total.
        ASSERT_EQ(c.total, size * size);
        // Rounded corners are see-through, the square is opaque, the mark is lime on dark.
        EXPECT_GT(c.transparent, 0);
        // The limits are integer shares of the total. At size 16, with 256 pixels: fewer than 51
        // transparent, more than 179 opaque, 22 to 127 lime and more than 85 dark.
        EXPECT_LT(c.transparent, c.total / 5);
        EXPECT_GT(c.opaque, c.total * 7 / 10);
        EXPECT_GT(c.lime, c.total / 12);
        EXPECT_LT(c.lime, c.total / 2);
        EXPECT_GT(c.dark, c.total / 3);
        std::printf("icon %3d: %5d px, %4.1f %% transparent, %4.1f %% lime, %4.1f %% dark\n", size, c.total,
                    100.0 * c.transparent / c.total, 100.0 * c.lime / c.total, 100.0 * c.dark / c.total);
    }
    // The window class loads it at the small-icon size too.
    HICON small =
        static_cast<HICON>(LoadImageW(mod, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    EXPECT_NE(small, nullptr);
    // Loaded without LR_SHARED, the icon belongs to this test and has to be destroyed here.
    if (small) DestroyIcon(small);
}

} // namespace
