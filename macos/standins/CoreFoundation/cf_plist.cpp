// Property lists: binary ("bplist00") written and read, XML read.
#include <cmath>
#include <cstring>

#include "cf_internal.h"

namespace {

// ---- binary writer

struct BWriter {
    // An object's position in this list is its number in the file, so the order must stay fixed
    // once add has run. The pointers are borrowed, not retained: the caller's property list has to
    // outlive the writer.
    std::vector<CFTypeRef> objs;
    // Once cleared it stays cleared, and writeBinary must test it before it looks at objs, which
    // may then hold kinds that have no encoding.
    bool ok = true;

    // Flattens depth first; containers refer to their children by index.
    size_t add(CFTypeRef p, int depth) {
        const CFObj* o = cfObj(p);
        // A container that holds itself would recurse without end, so nesting deeper than 512
        // levels fails the whole write.
        if (!o || depth > 512) {
            ok = false;
            return 0;
        }
        // The number is taken before the children are added, so a parent comes before its whole
        // subtree and the root is object 0. writeBinary relies on both.
        const size_t idx = objs.size();
        objs.push_back(p);
        if (o->kind == kKindArray) {
            for (CFTypeRef c : static_cast<const __CFArray*>(o)->items)
                add(c, depth + 1);
        } else if (o->kind == kKindDictionary) {
            // Keys are all numbered before the first value because the file lists a dictionary's
            // key references first and its value references after them. With a single loop adding
            // pairs, the reader would take values for keys.
            for (auto& kv : static_cast<const __CFDictionary*>(o)->items)
                add(kv.first, depth + 1);
            for (auto& kv : static_cast<const __CFDictionary*>(o)->items)
                add(kv.second, depth + 1);
        } else if (o->kind != kKindString && o->kind != kKindNumber && o->kind != kKindBoolean &&
                   o->kind != kKindData) {
            ok = false;
        }
        return idx;
    }
};

// Appends the low `bytes` bytes of v, most significant first. Higher bits are dropped, so the
// caller must pick a width that fits: 0x012C in 2 bytes gives 01 2C.
void putBE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The marker's low nibble is the power of two of the byte count, so 0x10, 0x11, 0x12 and 0x13
// announce 1, 2, 4 and 8 bytes. The value 300 becomes 11 01 2C.
void putInt(std::vector<uint8_t>& out, int64_t v) {
    // Negative numbers take the full 8 bytes because the reader treats shorter integers as
    // unsigned: -1 stored in one byte would come back as 255.
    if (v < 0) {
        out.push_back(0x13);
        putBE(out, uint64_t(v), 8);
    } else if (v < 0x100) {
        out.push_back(0x10);
        putBE(out, uint64_t(v), 1);
    } else if (v < 0x10000) {
        out.push_back(0x11);
        putBE(out, uint64_t(v), 2);
    } else if (v < 0x100000000LL) {
        out.push_back(0x12);
        putBE(out, uint64_t(v), 4);
    } else {
        out.push_back(0x13);
        putBE(out, uint64_t(v), 8);
    }
}

// The low nibble holds counts up to 14, and 15 there means that an integer object with the real
// count follows. An ASCII string of 14 characters starts with 5E, one of 20 with 5F 10 14.
void putMarker(std::vector<uint8_t>& out, uint8_t type, size_t count) {
    if (count < 15) {
        out.push_back(uint8_t(type | count));
    } else {
        out.push_back(uint8_t(type | 0x0F));
        putInt(out, int64_t(count));
    }
}

// Only the widths 1, 2, 4 and 8 are chosen. The result is used for unsigned table entries, so the
// top bit needs no room.
int bytesFor(uint64_t v) {
    if (v < 0x100) return 1;
    if (v < 0x10000) return 2;
    if (v < 0x100000000ULL) return 4;
    return 8;
}

// Works in three passes: number the objects, work out subtree sizes so that child numbers can be
// derived, then emit the objects, the offset table and the 32-byte trailer. False means the list
// could not be encoded, and out is then untouched.
bool writeBinary(CFPropertyListRef plist, std::vector<uint8_t>& out) {
    BWriter w;
    w.add(plist, 0);
    if (!w.ok) return false;
    const size_t n = w.objs.size();
    // Object numbers run from 0 to n - 1, so a width that holds n holds every reference.
    const int refSize = bytesFor(n);
    std::vector<uint64_t> offsets(n);
    out.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    // A child's index follows from the depth-first numbering and the subtree sizes before it.
    std::vector<size_t> subtree(n, 1);
    // Runs backwards because children have higher numbers than their parent, so their sizes are
    // ready when the parent adds them up. For ["a", ["b"]] the objects are 0 outer array, 1 "a", 2
    // inner array, 3 "b", and the sizes come out as 4, 1, 2, 1.
    for (size_t i = n; i-- > 0;) {
        const CFObj* o = cfObj(w.objs[i]);
        size_t s = 1, c = i + 1;
        if (o->kind == kKindArray) {
            for (size_t k = 0; k < static_cast<const __CFArray*>(o)->items.size(); ++k) {
                s += subtree[c];
                c += subtree[c];
            }
        } else if (o->kind == kKindDictionary) {
            for (size_t k = 0; k < 2 * static_cast<const __CFDictionary*>(o)->items.size(); ++k) {
                s += subtree[c];
                c += subtree[c];
            }
        }
        subtree[i] = s;
    }
    for (size_t i = 0; i < n; ++i) {
        // Offsets count from the start of the file, header included, so the first object is at 8.
        offsets[i] = out.size();
        const CFObj* o = cfObj(w.objs[i]);
        switch (o->kind) {
        case kKindBoolean:
            out.push_back(static_cast<const __CFBoolean*>(o)->value ? 0x09 : 0x08);
            break;
        case kKindNumber: {
            auto* num = static_cast<const __CFNumber*>(o);
            if (!num->isFloat) {
                putInt(out, num->i);
            } else if (num->isFloat32) {
                out.push_back(0x22);
                float f = float(num->d);
                uint32_t b;
                // The bit pattern is copied into an integer so that putBE can write it big-endian
                // whatever the byte order of the machine.
                std::memcpy(&b, &f, 4);
                putBE(out, b, 4);
            } else {
                out.push_back(0x23);
                uint64_t b;
                std::memcpy(&b, &num->d, 8);
                putBE(out, b, 8);
            }
            break;
        }
        case kKindData: {
            auto& b = static_cast<const __CFData*>(o)->bytes;
            putMarker(out, 0x40, b.size());
            out.insert(out.end(), b.begin(), b.end());
            break;
        }
        case kKindString: {
            const std::string& s = static_cast<const __CFString*>(o)->utf8;
            bool ascii = true;
            for (unsigned char c : s)
                if (c >= 0x80) ascii = false;
            if (ascii) {
                putMarker(out, 0x50, s.size());
                out.insert(out.end(), s.begin(), s.end());
            } else {
                // The count in a 0x60 marker is in UTF-16 units, not bytes, and a character above
                // U+FFFF takes two of them. The single letter U+00E9 is written as 61 00 E9.
                std::u16string u = cfUtf8To16(s);
                putMarker(out, 0x60, u.size());
                for (char16_t c : u)
                    putBE(out, c, 2);
            }
            break;
        }
        case kKindArray:
        case kKindDictionary: {
            const bool isDict = o->kind == kKindDictionary;
            const size_t count = isDict ? static_cast<const __CFDictionary*>(o)->items.size()
                                        : static_cast<const __CFArray*>(o)->items.size();
            putMarker(out, isDict ? 0xD0 : 0xA0, count);
            // The first child directly follows its parent, and each further child follows the
            // previous child's subtree. In the example above, the outer array writes 1, then 1 +
            // subtree[1] = 2.
            size_t c = i + 1;
            for (size_t k = 0; k < (isDict ? 2 * count : count); ++k) {
                putBE(out, c, refSize);
                c += subtree[c];
            }
            break;
        }
        }
    }
    // The table starts where the objects end, so each offset is smaller than tableAt and the width
    // chosen for tableAt fits them all.
    const uint64_t tableAt = out.size();
    const int offSize = bytesFor(tableAt);
    for (uint64_t off : offsets)
        putBE(out, off, offSize);
    // The trailer is exactly 32 bytes: 6 zeros, the two widths, then three 8-byte numbers. The
    // reader finds it by counting back from the end, so nothing may be appended after it.
    for (int i = 0; i < 6; ++i)
        out.push_back(0);
    out.push_back(uint8_t(offSize));
    out.push_back(uint8_t(refSize));
    putBE(out, n, 8);
    // The root's object number, 0 because add numbered it first.
    putBE(out, 0, 8);
    putBE(out, tableAt, 8);
    return true;
}

// ---- binary reader (the bytes may come from anywhere: every offset is checked)

struct BReader {
    // Borrowed from the caller, who must keep the bytes alive while objects are being read.
    const uint8_t* p;
    size_t size;
    int offSize, refSize;
    uint64_t numObjs, top, tableAt;
    // Marks the objects on the current path from the root. Meeting a marked one again means a
    // container holds itself, which obj turns into a failure.
    std::vector<uint8_t> visiting;
    // Each object is read once and shared by every reference to it, as macOS does: references
    // shared down a chain would otherwise expand into exponentially many objects.
    std::vector<CFTypeRef> done;
    bool failed = false; // any bad object fails the whole list, so nothing after it is read

    ~BReader() {
        for (CFTypeRef o : done)
            if (o) CFRelease(o);
    }

    // Reads a big-endian number. Testing at > size first keeps size - at from wrapping, and at +
    // bytes is never computed, so a huge offset cannot overflow into range. On failure v is left
    // unset.
    bool be(size_t at, int bytes, uint64_t& v) const {
        if (bytes < 1 || bytes > 8 || at > size || size - at < size_t(bytes)) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | p[at + i];
        return true;
    }

    bool offsetOf(uint64_t idx, size_t& at) const {
        uint64_t v;
        // Because idx is below numObjs, and readBinary has checked that the table fits in the
        // file, this product cannot overflow. An offset at or past tableAt is refused, since
        // objects lie before the table.
        if (idx >= numObjs || !be(size_t(tableAt + idx * offSize), offSize, v) || v >= tableAt) return false;
        at = size_t(v);
        return true;
    }

    // The count of a container or string: the low nibble, or an integer object after it.
    bool count(size_t& at, uint8_t marker, uint64_t& n) const {
        n = marker & 0x0F;
        ++at;
        if (n != 0x0F) return true;
        // The long form must be an integer object, as written by putMarker. On success `at` ends
        // on the first byte of the payload.
        if (at >= size || (p[at] & 0xF0) != 0x10) return false;
        const int bytes = 1 << (p[at] & 0x0F);
        if (bytes > 8 || !be(at + 1, bytes, n)) return false;
        at += 1 + size_t(bytes);
        // Only a coarse limit that keeps later arithmetic small. Callers still have to check that
        // n items fit into the bytes left after `at`.
        return n < size;
    }

    // Returns an object the caller must release, or null after setting failed. It and parse call
    // each other for containers, with depth growing by one for each level.
    CFTypeRef obj(uint64_t idx, int depth) {
        size_t at;
        if (failed) return nullptr;
        if (depth > 512 || !offsetOf(idx, at) || visiting[size_t(idx)]) {
            failed = true;
            return nullptr;
        }
        if (CFTypeRef known = done[size_t(idx)]) return CFRetain(known);
        visiting[size_t(idx)] = 1;
        CFTypeRef r = parse(at, depth);
        visiting[size_t(idx)] = 0;
        // The list in done keeps a reference of its own, dropped by the destructor, so the object
        // handed to the caller outlives the reader.
        if (r)
            done[size_t(idx)] = CFRetain(r);
        else
            failed = true;
        return r;
    }

    CFTypeRef parse(size_t at, int depth) {
        const uint8_t m = p[at];
        const uint8_t hi = m & 0xF0;
        uint64_t v, n;
        switch (hi) {
        case 0x00:
            if (m == 0x08) return kCFBooleanFalse;
            if (m == 0x09) return kCFBooleanTrue;
            return nullptr;
        case 0x10: {
            const int bytes = 1 << (m & 0x0F);
            if (bytes == 16) { // 128-bit: the low 64 bits carry the value
                // The marker is followed by 16 bytes, high half first, so the low half starts 1 +
                // 8 bytes in.
                if (!be(at + 9, 8, v)) return nullptr;
                return cfMakeInt(int64_t(v));
            }
            if (bytes > 8 || !be(at + 1, bytes, v)) return nullptr;
            return cfMakeInt(int64_t(v)); // 1 to 4 bytes unsigned, 8 bytes two's complement
        }
        case 0x20: {
            if (m == 0x22 && be(at + 1, 4, v)) {
                const uint32_t b = uint32_t(v);
                float f;
                std::memcpy(&f, &b, 4);
                return cfMakeReal(f, true);
            }
            if (m == 0x23 && be(at + 1, 8, v)) {
                double d;
                std::memcpy(&d, &v, 8);
                return cfMakeReal(d, false);
            }
            return nullptr;
        }
        case 0x40:
            if (!count(at, m, n) || n > size - at) return nullptr;
            return cfMakeData(p + at, size_t(n));
        case 0x50:
        case 0x70:
            // Both markers count bytes, and the bytes are taken over as UTF-8 without conversion.
            if (!count(at, m, n) || n > size - at) return nullptr;
            return cfMakeString(std::string(reinterpret_cast<const char*>(p + at), size_t(n)));
        case 0x60: {
            // Here n counts 2-byte units. Dividing the space left, rather than multiplying n,
            // avoids overflow.
            if (!count(at, m, n) || n > (size - at) / 2) return nullptr;
            std::u16string u(size_t(n), u'\0');
            for (size_t i = 0; i < n; ++i)
                u[i] = char16_t((p[at + 2 * i] << 8) | p[at + 2 * i + 1]);
            return cfMakeString(cfUtf16To8(u));
        }
        case 0xA0: {
            if (!count(at, m, n) || n > (size - at) / size_t(refSize)) return nullptr;
            CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t ref;
                // A single unreadable element discards the whole array, so the caller never sees a
                // shortened one.
                CFTypeRef c = be(at + i * refSize, refSize, ref) ? obj(ref, depth + 1) : nullptr;
                if (!c) {
                    CFRelease(a);
                    return nullptr;
                }
                CFArrayAppendValue(a, c);
                // The array retains what is appended through its callbacks, so the reference
                // returned by obj has to be given up here.
                CFRelease(c);
            }
            return a;
        }
        case 0xD0: {
            if (!count(at, m, n) || n > (size - at) / (2 * size_t(refSize))) return nullptr;
            CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t kr, vr;
                CFTypeRef k = be(at + i * refSize, refSize, kr) ? obj(kr, depth + 1) : nullptr;
                // All n key references come first, so the value for key i sits n references
                // further on. With n = 3 and refSize = 1, key 0 is at offset 0 and its value at
                // offset 3.
                CFTypeRef val = be(at + (n + i) * refSize, refSize, vr) ? obj(vr, depth + 1) : nullptr;
                const bool good = k && val && cfIs(k, kKindString);
                if (good) CFDictionarySetValue(d, k, val);
                // Either object may exist without the other, so each is released on its own before
                // the entry is judged.
                if (k) CFRelease(k);
                if (val) CFRelease(val);
                if (!good) {
                    CFRelease(d);
                    return nullptr;
                }
            }
            return d;
        }
        default: // dates, UIDs, sets and fill bytes are not property-list values we use
            return nullptr;
        }
    }
};

CFTypeRef readBinary(const uint8_t* p, size_t size) {
    // The smallest possible input is the 8-byte header plus the 32-byte trailer, which makes the
    // fixed reads from the end below stay in bounds.
    if (size < 8 + 32 || std::memcmp(p, "bplist0", 7) != 0) return nullptr;
    BReader r{p, size, 0, 0, 0, 0, 0, {}, {}, false};
    const uint8_t* t = p + size - 32;
    r.offSize = t[6];
    r.refSize = t[7];
    r.be(size - 24, 8, r.numObjs);
    r.be(size - 16, 8, r.top);
    r.be(size - 8, 8, r.tableAt);
    // These checks must come before the two vectors are sized: the last one ties numObjs to the
    // real length of the file, so a false count cannot ask for huge amounts of memory. It divides
    // so that nothing can overflow.
    if (r.offSize < 1 || r.offSize > 8 || r.refSize < 1 || r.refSize > 8 || r.numObjs == 0 ||
        r.top >= r.numObjs || r.tableAt < 8 || r.tableAt >= size - 32 ||
        r.numObjs > (size - 32 - r.tableAt) / uint64_t(r.offSize))
        return nullptr;
    r.visiting.assign(size_t(r.numObjs), 0);
    r.done.assign(size_t(r.numObjs), nullptr);
    return r.obj(r.top, 0);
}

// ---- XML reader

struct XReader {
    const std::string& s;
    // The read position, shared by all methods. Each moves it past what it consumed, and it never
    // exceeds s.size().
    size_t i = 0;

    void skipSpace() {
        for (;;) {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
                ++i;
            // Comments are tested before the general "<!" case because they may contain '>' and
            // end only at "-->". An unterminated one moves to the end of the input.
            if (s.compare(i, 4, "<!--") == 0) {
                size_t e = s.find("-->", i + 4);
                i = e == std::string::npos ? s.size() : e + 3;
            } else if (s.compare(i, 2, "<?") == 0 || s.compare(i, 2, "<!") == 0) {
                size_t e = s.find('>', i);
                i = e == std::string::npos ? s.size() : e + 1;
            } else {
                return;
            }
        }
    }

    // Reads "<name ...>" or "<name/>"; returns false at anything else.
    bool tag(std::string& name, bool& empty, bool& closing) {
        skipSpace();
        if (i >= s.size() || s[i] != '<') return false;
        size_t e = s.find('>', i);
        if (e == std::string::npos) return false;
        std::string body = s.substr(i + 1, e - i - 1);
        i = e + 1;
        // For "</dict>" this gives closing and the name "dict", for "<true/>" empty and "true".
        // Attributes are cut off, so a plist tag with a version still yields "plist".
        closing = !body.empty() && body[0] == '/';
        if (closing) body.erase(0, 1);
        empty = !body.empty() && body.back() == '/';
        if (empty) body.pop_back();
        size_t sp = body.find_first_of(" \t\r\n");
        name = body.substr(0, sp);
        return !name.empty();
    }

    // Takes everything up to the next matching end tag and decodes the entities. It must be called
    // right after tag has read the start tag, and never for an empty element, which has no end tag
    // to find.
    bool text(const std::string& name, std::string& out) {
        size_t e = s.find("</" + name + ">", i);
        if (e == std::string::npos) return false;
        std::string raw = s.substr(i, e - i);
        i = e + name.size() + 3;
        out.clear();
        for (size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] != '&') {
                out.push_back(raw[k]);
                continue;
            }
            size_t semi = raw.find(';', k);
            if (semi == std::string::npos) return false;
            std::string ent = raw.substr(k + 1, semi - k - 1);
            // Moves to the semicolon, and the loop's own increment then steps past it.
            k = semi;
            if (ent == "amp")
                out += '&';
            else if (ent == "lt")
                out += '<';
            else if (ent == "gt")
                out += '>';
            else if (ent == "quot")
                out += '"';
            else if (ent == "apos")
                out += '\'';
            else if (ent.size() > 1 && ent[0] == '#') {
                unsigned long cp = ent[1] == 'x' ? std::strtoul(ent.c_str() + 2, nullptr, 16)
                                                 : std::strtoul(ent.c_str() + 1, nullptr, 10);
                if (cp == 0 || cp > 0x10FFFF) return false;
                std::u16string u;
                // Code points beyond 16 bits are split into a surrogate pair. For 0x1F600 the
                // remainder is 0xF600, which gives 0xD83D and 0xDE00.
                if (cp >= 0x10000) {
                    u.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
                    u.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                } else {
                    u.push_back(char16_t(cp));
                }
                out += cfUtf16To8(u);
            } else {
                return false;
            }
        }
        return true;
    }

    // Collects 6 bits per character and emits a byte whenever 8 are there. "TWFu" gives the three
    // bytes of "Man". Spare bits at the end are dropped, and line breaks inside the data are
    // skipped.
    static bool base64(const std::string& in, std::vector<uint8_t>& out) {
        uint32_t acc = 0;
        int bits = 0;
        for (char c : in) {
            int v;
            if (c >= 'A' && c <= 'Z')
                v = c - 'A';
            else if (c >= 'a' && c <= 'z')
                v = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                v = c - '0' + 52;
            else if (c == '+')
                v = 62;
            else if (c == '/')
                v = 63;
            else if (c == '=' || c == ' ' || c == '\n' || c == '\t' || c == '\r')
                continue;
            else
                return false;
            acc = (acc << 6) | uint32_t(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(uint8_t(acc >> bits));
            }
        }
        return true;
    }

    // Reads one complete element, end tag included, and returns an object the caller must release,
    // or null on malformed input. A closing tag here is an error: containers look for their own
    // before calling this.
    CFTypeRef value(int depth) {
        std::string name, body;
        bool empty, closing;
        if (depth > 512 || !tag(name, empty, closing) || closing) return nullptr;
        if (name == "true" && empty) return kCFBooleanTrue;
        if (name == "false" && empty) return kCFBooleanFalse;
        if (name == "string" || name == "key") {
            if (empty) return cfMakeString("");
            return text(name, body) ? cfMakeString(body) : nullptr;
        }
        if (name == "integer" && !empty && text(name, body)) {
            char* end = nullptr;
            long long v = std::strtoll(body.c_str(), &end, 0);
            // The whole body must be a number, so "12a" is refused. An empty body needs its own
            // test because strtoll stops at once on the terminator, which looks like success.
            return (end && *end == '\0' && !body.empty()) ? cfMakeInt(v) : nullptr;
        }
        if (name == "real" && !empty && text(name, body)) {
            char* end = nullptr;
            double v = std::strtod(body.c_str(), &end);
            return (end && *end == '\0' && !body.empty()) ? cfMakeReal(v, false) : nullptr;
        }
        if (name == "data") {
            std::vector<uint8_t> bytes;
            if (!empty && (!text(name, body) || !base64(body, bytes))) return nullptr;
            return cfMakeData(bytes.data(), bytes.size());
        }
        if (name == "array") {
            CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
            if (empty) return a;
            for (;;) {
                // Looks ahead for the end tag and goes back if the next tag is something else,
                // since value has to read that tag itself.
                size_t save = i;
                std::string n2;
                bool e2, c2;
                if (tag(n2, e2, c2) && c2 && n2 == "array") return a;
                i = save;
                CFTypeRef c = value(depth + 1);
                if (!c) {
                    CFRelease(a);
                    return nullptr;
                }
                CFArrayAppendValue(a, c);
                CFRelease(c);
            }
        }
        if (name == "dict") {
            CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
            if (empty) return d;
            for (;;) {
                std::string n2;
                bool e2, c2;
                // Every break leads to the release of the partly filled dictionary below. Only the
                // matching end tag returns it.
                if (!tag(n2, e2, c2)) break;
                if (c2 && n2 == "dict") return d;
                if (n2 != "key" || c2) break;
                std::string key;
                if (!e2 && !text("key", key)) break;
                CFTypeRef v = value(depth + 1);
                if (!v) break;
                CFStringRef k = cfMakeString(key);
                CFDictionarySetValue(d, k, v);
                CFRelease(k);
                CFRelease(v);
            }
            CFRelease(d);
            return nullptr;
        }
        return nullptr;
    }
};

CFTypeRef readXml(const uint8_t* p, size_t size) {
    std::string s(reinterpret_cast<const char*>(p), size);
    XReader r{s};
    std::string name;
    bool empty, closing;
    // The plist wrapper is optional: without it the position is restored and the first element is
    // read as the value.
    size_t save = r.i;
    if (r.tag(name, empty, closing) && name == "plist" && !closing) {
        CFTypeRef v = r.value(0);
        return v;
    }
    r.i = save;
    return r.value(0);
}

} // namespace

extern "C" CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef plist,
                                              CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error) {
    // Cleared at the start and not filled in later, so callers must recognise failure by the null
    // result.
    if (error) *error = nullptr;
    if (format != kCFPropertyListBinaryFormat_v1_0) return nullptr; // only the binary form is written
    std::vector<uint8_t> out;
    if (!writeBinary(plist, out)) return nullptr;
    return cfMakeData(out.data(), out.size());
}

extern "C" CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags,
                                                          CFPropertyListFormat* format, CFErrorRef* error) {
    if (error) *error = nullptr;
    if (!cfIs(data, kKindData)) return nullptr;
    const std::vector<uint8_t>& b = data->bytes;
    // Seven characters are compared, leaving the last version digit open. Anything without this
    // prefix is handed to the XML reader.
    if (b.size() >= 8 && std::memcmp(b.data(), "bplist0", 7) == 0) {
        // Reported before parsing, so the format is set even when the content then turns out to be
        // unreadable and null is returned.
        if (format) *format = kCFPropertyListBinaryFormat_v1_0;
        return readBinary(b.data(), b.size());
    }
    if (format) *format = kCFPropertyListXMLFormat_v1_0;
    return readXml(b.data(), b.size());
}
