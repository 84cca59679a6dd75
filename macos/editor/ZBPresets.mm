// Presets of the editor: the factory and user lists, applying, stepping, the modified check, the
// preset menu, the save and delete alerts. User presets, the last preset and the language live in
// the product's preferences, shared by every bundle and the application.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zb_mac_presets.h"
#include "zb_preset_menu.h"
#include "zb_presets.h"
#include "zb_text.h"

namespace {

NSString* const kBasic = @"Quorvane Basic";

// CoreFoundation and Foundation objects are converted by hand: the code makes no use of bridging.
NSString* nsOf(CFStringRef s) {
    const CFIndex cap = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::vector<char> buf(size_t(cap > 0 ? cap : 1));
    if (!CFStringGetCString(s, buf.data(), cap, kCFStringEncodingUTF8)) return nil;
    return [NSString stringWithUTF8String:buf.data()];
}

CFStringRef cfOf(NSString* s) {
    return CFStringCreateWithCString(nullptr, [s UTF8String], kCFStringEncodingUTF8);
}

void storeAndSync(CFStringRef key, CFPropertyListRef value) {
    CFPreferencesSetAppValue(key, value, ZB_PREFS_DOMAIN);
    CFPreferencesAppSynchronize(ZB_PREFS_DOMAIN);
}

void storeLastPreset(NSString* name) {
    CFStringRef s = cfOf(name);
    storeAndSync(CFSTR("lastPreset"), s);
    CFRelease(s);
}

// The stored user presets, or null when there are none or the value is of another type.
CFDictionaryRef copyUserDict() {
    CFPropertyListRef p = CFPreferencesCopyAppValue(CFSTR("userPresets"), ZB_PREFS_DOMAIN);
    if (p && CFGetTypeID(p) != CFDictionaryGetTypeID()) {
        CFRelease(p);
        p = nullptr;
    }
    return (CFDictionaryRef)p;
}

// A writable copy of the stored user presets (empty when there are none): entries this editor does
// not understand are written back as they were.
CFMutableDictionaryRef mutableUserDict() {
    CFMutableDictionaryRef m = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    if (CFDictionaryRef d = copyUserDict()) {
        const CFIndex n = CFDictionaryGetCount(d);
        std::vector<const void*> keys(static_cast<size_t>(n)), vals(static_cast<size_t>(n));
        CFDictionaryGetKeysAndValues(d, keys.data(), vals.data());
        for (CFIndex i = 0; i < n; ++i)
            CFDictionarySetValue(m, keys[size_t(i)], vals[size_t(i)]);
        CFRelease(d);
    }
    return m;
}

void writeUserDict(CFDictionaryRef d) {
    storeAndSync(CFSTR("userPresets"), d);
}

struct UserEntry {
    NSString* name;
    bool usable; // an array of numbers only
    std::vector<double> values;
};

// Every stored user preset with a string name, sorted as the Finder sorts names.
std::vector<UserEntry> readUserEntries() {
    std::vector<UserEntry> out;
    CFDictionaryRef d = copyUserDict();
    if (!d) return out;
    const CFIndex n = CFDictionaryGetCount(d);
    std::vector<const void*> keys(static_cast<size_t>(n)), vals(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(d, keys.data(), vals.data());
    for (CFIndex i = 0; i < n; ++i) {
        CFTypeRef k = keys[size_t(i)], v = vals[size_t(i)];
        if (!k || CFGetTypeID(k) != CFStringGetTypeID()) continue;
        UserEntry e;
        e.name = nsOf((CFStringRef)k);
        if (!e.name) continue;
        e.usable = v && CFGetTypeID(v) == CFArrayGetTypeID();
        if (e.usable) {
            CFArrayRef a = (CFArrayRef)v;
            for (CFIndex j = 0; j < CFArrayGetCount(a) && e.usable; ++j) {
                CFTypeRef x = CFArrayGetValueAtIndex(a, j);
                double num = 0;
                // Anything but a number would reach the unit as garbage: such a preset is listed only.
                if (!x || CFGetTypeID(x) != CFNumberGetTypeID() ||
                    !CFNumberGetValue((CFNumberRef)x, kCFNumberDoubleType, &num))
                    e.usable = false;
                else
                    e.values.push_back(num);
            }
        }
        out.push_back(e);
    }
    CFRelease(d);
    std::sort(out.begin(), out.end(), [](const UserEntry& a, const UserEntry& b) {
        return [a.name localizedCaseInsensitiveCompare:b.name] == NSOrderedAscending;
    });
    return out;
}

// The user's items in the preset menu: their names may equal a factory key.
constexpr NSInteger kUserItemTag = 1;

bool isFactoryKey(NSString* name) {
    for (const char* key : kZBFactoryPresetKeys)
        if ([name isEqualToString:ZBStr(key)]) return true;
    return false;
}

// The place of a preset in a list of allPresets: the user preset of that name when user is set
// (a stored user preset may carry a factory key as its name), else the first of that name; -1 for
// none.
long indexOfPreset(NSArray* list, NSString* name, bool user) {
    if (!name) return -1;
    const long n = long([list count]);
    for (long i = user ? long(kZBFactoryPresetCount) : 0; i < n; ++i)
        if ([[[list objectAtIndex:NSUInteger(i)] objectAtIndex:0] isEqualToString:name]) return i;
    return -1;
}

NSArray* numbersOf(const std::vector<float>& v) {
    NSMutableArray* a = [NSMutableArray arrayWithCapacity:v.size()];
    for (float x : v)
        [a addObject:[NSNumber numberWithFloat:x]];
    return a;
}

} // namespace

@implementation ZBRoot (Presets)

// The preset the editor now shows and remembers as the last one; user: the user's preset of
// that name, also when a factory preset has it as its key.
- (void)becomeCurrent:(NSString*)name user:(BOOL)user {
    [currentName release];
    currentName = [name copy];
    currentIsUser = user;
    [presetBox->name release];
    presetBox->name = [name copy];
    presetBox->asTyped = user;
    storeLastPreset(name);
}

// Whether a menu item of this name (in the user list or the factory list) is the current preset.
- (BOOL)isCurrent:(NSString*)name user:(BOOL)user {
    if (![name isEqual:currentName]) return NO;
    return user ? (currentIsUser || !isFactoryKey(name)) : !currentIsUser;
}

- (NSMutableArray*)basisValues {
    NSMutableArray* a = [NSMutableArray arrayWithCapacity:kZBRParams];
    for (int i = 0; i < kZBRParams; ++i)
        [a addObject:[NSNumber numberWithFloat:info[i].def]];
    return a;
}

- (NSArray*)factoryPresets {
    float defs[kZBRParams];
    for (int i = 0; i < kZBRParams; ++i)
        defs[i] = info[i].def;
    NSMutableArray* list = [NSMutableArray array];
    for (const Preset& p : zbFactoryPresets(defs))
        [list addObject:[NSArray arrayWithObjects:ZBStr(p.name), numbersOf(p.values), nil]];
    return list;
}

// Factory presets, then the user presets that hold an array of numbers, as stored.
- (NSArray*)allPresets {
    NSMutableArray* list = [NSMutableArray arrayWithArray:[self factoryPresets]];
    for (const UserEntry& e : readUserEntries()) {
        if (!e.usable) continue;
        NSMutableArray* vals = [NSMutableArray arrayWithCapacity:e.values.size()];
        for (double x : e.values)
            [vals addObject:[NSNumber numberWithDouble:x]];
        [list addObject:[NSArray arrayWithObjects:e.name, vals, nil]];
    }
    return list;
}

- (NSArray*)upgradeValues:(NSArray*)values {
    std::vector<double> in;
    for (NSNumber* n in values)
        in.push_back([n isKindOfClass:[NSNumber class]] ? [n doubleValue] : NAN);
    float defs[kZBRParams], mins[kZBRParams], maxs[kZBRParams];
    for (int i = 0; i < kZBRParams; ++i) {
        defs[i] = info[i].def;
        mins[i] = info[i].min;
        maxs[i] = info[i].max;
    }
    if (in.size() >= size_t(kZBRParams)) return values;
    NSMutableArray* out = [NSMutableArray array];
    for (double x : zbUpgradePresetValues(in, defs, mins, maxs))
        [out addObject:[NSNumber numberWithDouble:x]];
    return out;
}

- (NSArray*)valuesForPreset:(NSString*)name {
    return [self valuesForPreset:name user:NO];
}

- (NSArray*)valuesForPreset:(NSString*)name user:(BOOL)user {
    NSArray* list = [self allPresets];
    const long k = indexOfPreset(list, name, user);
    if (k < 0) return nil;
    return [self upgradeValues:[[list objectAtIndex:NSUInteger(k)] objectAtIndex:1]];
}

- (void)applyPreset:(NSString*)name {
    [self applyPreset:name user:NO];
}

- (void)applyPreset:(NSString*)name user:(BOOL)user {
    NSArray* list = [self allPresets];
    const long k = indexOfPreset(list, name, user);
    if (k >= 0) [self applyEntry:[list objectAtIndex:NSUInteger(k)] user:k >= long(kZBFactoryPresetCount)];
}

// Applies one [name, values] entry of allPresets; user: it comes from the user presets.
- (void)applyEntry:(NSArray*)entry user:(BOOL)user {
    [self retain];
    NSString* name = [[[entry objectAtIndex:0] copy] autorelease];
    NSArray* vals = [self upgradeValues:[entry objectAtIndex:1]];
    const int n = int(std::min<NSUInteger>([vals count], NSUInteger(kZBRParams)));
    for (int i = 0; i < n; ++i)
        if (!zbPresetIsMeter(i)) [self setParam:i value:[[vals objectAtIndex:NSUInteger(i)] floatValue]];
    [self becomeCurrent:name user:user];
    dirtySave = YES;
    lastChange = 0;
    for (ZBKnob* k in knobs)
        [k setNeedsDisplay:YES];
    [self refreshDependents];
    [presetBox setNeedsDisplay:YES];
    [self release];
}

- (BOOL)isModified {
    const double now = CFAbsoluteTimeGetCurrent();
    NSString* cur = currentName ? currentName : @"";
    if (!(modValsName && [modValsName isEqualToString:cur] && modValsUser == currentIsUser &&
          now - modValsTime <= 1.0)) {
        NSArray* v = [self valuesForPreset:cur user:currentIsUser];
        [modVals release];
        modVals = [(v ? v : [NSArray array]) retain];
        [modValsName release];
        modValsName = [cur copy];
        modValsUser = currentIsUser;
        modValsTime = now;
    }
    std::vector<float> preset;
    for (NSNumber* n in modVals)
        preset.push_back([n floatValue]);
    float mins[kZBRParams], maxs[kZBRParams];
    for (int i = 0; i < kZBRParams; ++i) {
        mins[i] = info[i].min;
        maxs[i] = info[i].max;
    }
    return zbPresetDiffers(preset, val, mins, maxs) ? YES : NO;
}

// Steps by place in the list, not by name: a user preset named like a factory key is an entry of
// its own, so every entry is visited once per round.
- (void)stepPreset:(int)dir {
    NSArray* list = [self allPresets];
    const long n = long([list count]);
    const long k = std::max(indexOfPreset(list, currentName, currentIsUser), 0L);
    const long next = ((k + dir) % n + n) % n;
    [self applyEntry:[list objectAtIndex:NSUInteger(next)] user:next >= long(kZBFactoryPresetCount)];
}

- (void)choosePreset:(id)sender {
    [self applyPreset:[sender representedObject] user:[sender tag] == kUserItemTag];
}

- (NSString*)presetDisplay:(NSString*)name {
    if (!name) return @"";
    return ZBStr(presetDisplay(std::string([name UTF8String])));
}

- (void)showPresetMenu:(ZBPresetBox*)sender {
    [self retain];
    [sender retain];
    std::vector<std::string> names;
    for (const UserEntry& e : readUserEntries())
        names.push_back([e.name UTF8String]);
    const PresetMenu pm = buildPresetMenu(names, currentName ? [currentName UTF8String] : "", zbLang());
    NSMenu* menu = [[NSMenu alloc] initWithTitle:@"Presets"];
    [menu setAutoenablesItems:NO];
    // The user's items carry a tag of their own: a name may be both a factory key and a user's.
    NSMenuItem* (^add)(NSMenu*, NSString*, SEL, id, BOOL) =
        ^NSMenuItem*(NSMenu* m, NSString* title, SEL action, id obj, BOOL user) {
        NSMenuItem* it = [[NSMenuItem alloc] initWithTitle:title action:action keyEquivalent:@""];
        [it setTarget:self];
        [it setRepresentedObject:obj];
        [it setEnabled:action != nullptr];
        if (user) [it setTag:kUserItemTag];
        if (action == @selector(choosePreset:) && [self isCurrent:obj user:user]) [it setState:NSOnState];
        [m addItem:it];
        [it release];
        return it;
    };
    bool userPart = false;
    for (const MenuRow& r : pm.rows) {
        if (r.kind == MenuRow::Separator) {
            [menu addItem:[NSMenuItem separatorItem]];
            userPart = !userPart; // the user list lies between the two separators
        } else if (r.kind == MenuRow::Heading) {
            add(menu, ZBStr(r.text), nullptr, nil, NO);
        } else {
            const std::string& c = pm.commands[size_t(r.id - 1)];
            if (c == "save")
                add(menu, ZBStr(r.text), @selector(savePresetDialog), nil, NO);
            else
                add(menu, ZBStr(r.text), @selector(choosePreset:), ZBStr(c.substr(2)), userPart);
        }
    }
    if (!pm.deleteRows.empty()) {
        NSMenuItem* del = add(menu, ZBStr(pm.deleteTitle), nullptr, nil, NO);
        [del setEnabled:YES];
        NSMenu* sub = [[NSMenu alloc] initWithTitle:ZBT(ZBT_DELETE)];
        [sub setAutoenablesItems:NO];
        for (const MenuRow& r : pm.deleteRows)
            add(sub, ZBStr(r.text), @selector(deletePreset:), ZBStr(pm.commands[size_t(r.id - 1)].substr(2)),
                YES);
        [del setSubmenu:sub];
        [sub setTitle:ZBT(ZBT_DELETE)]; // attaching may have renamed it after the item
        [sub release];
    }
    [self popUp:menu below:sender];
    [menu release];
    [sender release];
    [self release];
}

- (void)savePresetDialog {
    [self retain];
    const std::string cur = currentName ? [currentName UTF8String] : "";
    NSAlert* alert = [[NSAlert alloc] init];
    [alert setMessageText:ZBT(ZBT_SAVE_PRESET_TITLE)];
    [alert setInformativeText:ZBT(ZBT_SAVE_PRESET_INFO)];
    [alert addButtonWithTitle:ZBT(ZBT_DIALOG_SAVE)];
    [alert addButtonWithTitle:ZBT(ZBT_CANCEL)];
    NSTextField* field = [[NSTextField alloc] initWithFrame:NSMakeRect(0, 0, 260, 24)];
    [field setStringValue:ZBStr(suggestedPresetName(cur, zbLang()))];
    const NSInteger answer = ZBRunAlert(alert, field);
    NSString* typed = [[[field stringValue] copy] autorelease];
    [field release];
    [alert release];
    NSString* name =
        [typed stringByTrimmingCharactersInSet:[NSCharacterSet whitespaceAndNewlineCharacterSet]];
    if (answer == NSAlertFirstButtonReturn && [name length] > 0) {
        if (zbPresetNameIsFactory([name UTF8String]))
            name = [name stringByAppendingString:ZBT(ZBT_USER_SUFFIX)];
        CFMutableArrayRef vals = CFArrayCreateMutable(nullptr, kZBRParams, &kCFTypeArrayCallBacks);
        for (int i = 0; i < kZBRParams; ++i) {
            CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat32Type, &val[i]);
            CFArrayAppendValue(vals, n);
            CFRelease(n);
        }
        CFMutableDictionaryRef d = mutableUserDict();
        CFStringRef key = cfOf(name);
        CFDictionarySetValue(d, key, vals);
        writeUserDict(d);
        CFRelease(key);
        CFRelease(d);
        CFRelease(vals);
        [self becomeCurrent:name user:YES];
        [presetBox setNeedsDisplay:YES];
    }
    [self release];
}

- (void)deletePreset:(id)sender {
    NSString* name = [[[sender representedObject] retain] autorelease];
    if (![name isKindOfClass:[NSString class]]) return;
    [self retain];
    NSAlert* alert = [[NSAlert alloc] init];
    [alert setMessageText:[ZBT(ZBT_DELETE_PRESET_QUESTION) stringByReplacingOccurrencesOfString:@"%s"
                                                                                     withString:name]];
    [alert setInformativeText:ZBT(ZBT_CANNOT_UNDO)];
    [alert addButtonWithTitle:ZBT(ZBT_DELETE)];
    [alert addButtonWithTitle:ZBT(ZBT_CANCEL)];
    const NSInteger answer = ZBRunAlert(alert, nil);
    [alert release];
    if (answer == NSAlertFirstButtonReturn) {
        CFMutableDictionaryRef d = mutableUserDict();
        CFStringRef key = cfOf(name);
        CFDictionaryRemoveValue(d, key);
        writeUserDict(d);
        CFRelease(key);
        CFRelease(d);
        if ([self isCurrent:name user:YES]) [self becomeCurrent:kBasic user:NO];
        [presetBox setNeedsDisplay:YES];
    }
    [self release];
}

@end
