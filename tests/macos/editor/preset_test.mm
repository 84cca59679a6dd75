// Presets and the language menu of the Cocoa editor against a recording fake unit under Xvfb, in a
// fresh home: stored presets of older lengths, sorting, broken entries, stepping, the modified
// mark, the menus as a user sees them, the save and delete alerts answered by a timer, and the
// preferences file as python3's plistlib reads it.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"

#include <CoreFoundation/CoreFoundation.h>
#include <objc/runtime.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor_support.h"
#include "fake_unit.h"
#include "mac_test_support.h"
#include "zb_text.h"

namespace {

std::string gHome;
const CFStringRef kDomain = CFSTR("com.vmkq.zbvelmora");

// ---------------------------------------------------------------------------------------------------
// The pop-up menu: recorded instead of tracked; a chosen item's action runs before the call
// returns, as when a user picks it.

struct ShownMenu {
    NSMenu* menu = nil;
    NSPoint at = {0, 0};
    NSView* in = nil;
    int shown = 0;
};
ShownMenu gMenu;
std::vector<std::string> gPick; // titles: an item, or a submenu's title and then its item

// The nth item (from 0) with this title: a user's preset may carry a factory preset's title.
NSMenuItem* itemTitled(NSMenu* m, const std::string& t, int nth = 0) {
    for (NSMenuItem* it in [m itemArray])
        if (![it isSeparatorItem] && t == [[it title] UTF8String] && nth-- == 0) return it;
    return nil;
}

BOOL recordPopUp(id self, SEL, NSMenuItem*, NSPoint at, NSView* view) {
    [gMenu.menu release];
    gMenu.menu = [self retain];
    gMenu.at = at;
    gMenu.in = view;
    ++gMenu.shown;
    NSMenu* m = self;
    NSMenuItem* it = nil;
    for (const std::string& t : gPick) {
        it = itemTitled(m, t);
        if (!it) break;
        m = [it submenu];
    }
    gPick.clear();
    if (it && [it action] && [it isEnabled]) [NSApp sendAction:[it action] to:[it target] from:it];
    return YES;
}

// One line per item: "-" for a separator, else the title, "|off" when disabled, "|on" when checked,
// and "|>" with the submenu's title and items.
std::vector<std::string> rowsOf(NSMenu* m) {
    std::vector<std::string> rows;
    for (NSMenuItem* it in [m itemArray]) {
        if ([it isSeparatorItem]) {
            rows.push_back("-");
            continue;
        }
        std::string r = [[it title] UTF8String];
        if (![it isEnabled]) r += "|off";
        if ([it state] == NSOnState) r += "|on";
        if ([it submenu]) {
            r += std::string("|>") + [[[it submenu] title] UTF8String];
            for (const std::string& s : rowsOf([it submenu]))
                r += ":" + s;
        }
        rows.push_back(r);
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------------
// Alerts: a repeating timer in the modal mode answers the first modal window it sees: it notes
// the texts, types into the editable field and presses the button with the given title.

struct Answer {
    std::string type; // what the user types (the field keeps its text when unset)
    bool typeSet = false;
    std::string button;             // title of the button pressed
    std::vector<std::string> texts; // texts of the alert, the field's first
    std::string suggested;
    int answered = 0;
    std::string shot; // file name of a screenshot of the alert, or empty
};
Answer gAnswer;

void collect(NSView* v, NSTextField** field, std::vector<std::string>& texts, NSButton** button) {
    for (NSView* s in [v subviews]) {
        if ([s isKindOfClass:[NSButton class]]) {
            if (gAnswer.button == [[(NSButton*)s title] UTF8String]) *button = (NSButton*)s;
        } else if ([s isKindOfClass:[NSTextField class]]) {
            NSTextField* t = (NSTextField*)s;
            if ([t isEditable])
                *field = t;
            else
                texts.push_back([[t stringValue] UTF8String]);
        }
        collect(s, field, texts, button);
    }
}

} // namespace

@interface ZBTestAnswerer : NSObject
@end
@implementation ZBTestAnswerer
- (void)fire:(NSTimer*)t {
    (void)t;
    NSWindow* w = [NSApp modalWindow];
    if (!w || gAnswer.answered) return;
    NSTextField* field = nil;
    NSButton* button = nil;
    gAnswer.texts.clear();
    collect([w contentView], &field, gAnswer.texts, &button);
    if (field) {
        gAnswer.suggested = [[field stringValue] UTF8String];
        if (gAnswer.typeSet) [field setStringValue:[NSString stringWithUTF8String:gAnswer.type.c_str()]];
    }
    ++gAnswer.answered;
    if (!gAnswer.shot.empty()) {
        zbtest::mkdirs(ZB_SCREENS);
        zbgui::writePng(zbgui::snapshot([w contentView]), std::string(ZB_SCREENS) + "/" + gAnswer.shot);
    }
    if (button)
        [NSApp sendAction:[button action] to:[button target] from:button];
    else
        [NSApp stopModalWithCode:NSAlertThirdButtonReturn + 7];
    // The modal loop looks at its state after the next event.
    [NSApp postEvent:[NSEvent otherEventWithType:NSApplicationDefined
                                        location:NSZeroPoint
                                   modifierFlags:0
                                       timestamp:0
                                    windowNumber:0
                                         context:nil
                                         subtype:0
                                           data1:0
                                           data2:0]
             atStart:NO];
}
@end

namespace {

NSTimer* gAnswerTimer = nil;

void answerWith(const char* button, const char* typed = nullptr) {
    gAnswer = Answer();
    gAnswer.button = button;
    if (typed) {
        gAnswer.type = typed;
        gAnswer.typeSet = true;
    }
}

// ---------------------------------------------------------------------------------------------------
// Preferences

void setPref(CFStringRef key, CFPropertyListRef v) {
    CFPreferencesSetAppValue(key, v, kDomain);
    CFPreferencesAppSynchronize(kDomain);
}

CFNumberRef num(double d) {
    return CFNumberCreate(nullptr, kCFNumberDoubleType, &d);
}

// A user-preset dictionary from name → values; a value of NaN stands for a string element.
struct StoredPreset {
    const char* name;
    std::vector<double> values;
};
void storeUserPresets(const std::vector<StoredPreset>& presets) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    for (const StoredPreset& p : presets) {
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (double v : p.values) {
            CFTypeRef x = std::isnan(v) ? (CFTypeRef)CFRetain(CFSTR("loud")) : (CFTypeRef)num(v);
            CFArrayAppendValue(a, x);
            CFRelease(x);
        }
        CFStringRef k = CFStringCreateWithCString(nullptr, p.name, kCFStringEncodingUTF8);
        CFDictionarySetValue(d, k, a);
        CFRelease(k);
        CFRelease(a);
    }
    setPref(CFSTR("userPresets"), d);
    CFRelease(d);
}

// python3's reading of the preferences file: one JSON line per expression, in one run (python
// starts slowly).
std::vector<std::string> plistSays(const std::vector<std::string>& exprs) {
    const std::string path = gHome + "/Library/Preferences/com.vmkq.zbvelmora.plist";
    std::string prog = "import plistlib,json\nd=plistlib.load(open('" + path + "','rb'))\n";
    for (const std::string& e : exprs)
        prog += "print(json.dumps(" + e + ", ensure_ascii=False))\n";
    const std::string file = gHome + "/facts.py";
    zbtest::writeText(file, prog);
    std::string out;
    EXPECT_EQ(zbtest::run("python3 '" + file + "'", &out), 0) << prog;
    std::vector<std::string> lines;
    size_t b = 0;
    for (size_t e; (e = out.find('\n', b)) != std::string::npos; b = e + 1)
        lines.push_back(out.substr(b, e - b));
    lines.resize(exprs.size());
    return lines;
}

std::string str(NSString* s) {
    return s ? [s UTF8String] : "(nil)";
}

class Presets : public ::testing::Test {
  protected:
    NSAutoreleasePool* pool = nil;
    AudioUnit unit = nullptr;
    zbfake::Unit* fake = nullptr;
    ZBRoot* root = nil;
    NSWindow* win = nil;

    void SetUp() override {
        pool = [NSAutoreleasePool new];
        CFStandInSetTestClock(1000.0);
        setPref(CFSTR("userPresets"), nullptr);
        setPref(CFSTR("lastPreset"), nullptr);
        unit = zbfake::make();
        fake = zbfake::gLast;
        gPick.clear();
        gMenu.shown = 0;
    }
    void TearDown() override {
        if (win) {
            [win close];
            [win release];
        }
        [root release];
        AudioComponentInstanceDispose(unit);
        [pool release];
    }
    // In a window without its timer (it would also tick inside the alerts' modal loops): the tests
    // tick on the test clock.
    void open(bool inWindow = false) {
        root = [[ZBRoot alloc] initWithAU:unit];
        if (inWindow) {
            win = zbgui::windowWith(root);
            [win orderFront:nil];
            [root stopTimer];
        }
    }
    size_t count(char kind) {
        size_t n = 0;
        for (auto& w : fake->writes)
            n += w.kind == kind;
        return n;
    }
    std::vector<std::string> presetNames() {
        std::vector<std::string> names;
        for (NSArray* p in [root allPresets])
            names.push_back(str([p objectAtIndex:0]));
        return names;
    }
    std::vector<std::string> showMenu() {
        [root showPresetMenu:root->presetBox];
        return rowsOf(gMenu.menu);
    }
};

// ---------------------------------------------------------------------------------------------------

TEST_F(Presets, OlderStoredPresetsGetTheRiderTimesFromTheirOldSpeed) {
    open();
    const float attMin = root->info[ZBP_RIDER_ATTACK].min, attMax = root->info[ZBP_RIDER_ATTACK].max;
    const float relMin = root->info[ZBP_RIDER_RELEASE].min, relMax = root->info[ZBP_RIDER_RELEASE].max;
    struct Case {
        const char* name;
        int count;
        double speed, ownAttack, ownRelease;
        double attack, release;
    } cases[] = {
        {"45 values", 45, 4, 0, 0, 2, 4},
        {"46 values", 46, 4, 1.1, 0, 1.1, 4},
        {"47 values", 47, 4, 1.1, 5.5, 1.1, 5.5},
        {"45 values, slow speed clamped", 45, 1000, 0, 0, attMax, relMax},
        {"45 values, zero speed clamped", 45, 0, 0, 0, std::fmax(0.0, attMin), std::fmax(0.0, relMin)},
        {"4 values", 4, 6, 0, 0, 3, 6},
        {"3 values: no speed", 3, 0, 0, 0, root->info[ZBP_RIDER_ATTACK].def,
         root->info[ZBP_RIDER_RELEASE].def},
    };
    std::vector<StoredPreset> stored;
    for (const Case& c : cases) {
        StoredPreset p{c.name, {}};
        for (int i = 0; i < c.count; ++i)
            p.values.push_back(i == 3    ? c.speed
                               : i == 45 ? c.ownAttack
                               : i == 46 ? c.ownRelease
                                         : root->info[i].def);
        stored.push_back(p);
    }
    storeUserPresets(stored);
    for (const Case& c : cases) {
        NSArray* v = [root valuesForPreset:[NSString stringWithUTF8String:c.name]];
        ASSERT_EQ([v count], 48u) << c.name;
        EXPECT_NEAR([[v objectAtIndex:45] doubleValue], c.attack, 1e-6) << c.name;
        EXPECT_NEAR([[v objectAtIndex:46] doubleValue], c.release, 1e-6) << c.name;
        EXPECT_EQ([[v objectAtIndex:47] floatValue], root->info[47].def) << c.name;
    }
    // Applying sets every id but the meters, the legacy speed included, each as an edit.
    fake->writes.clear();
    [root applyPreset:@"4 values"];
    EXPECT_EQ(fake->val[3], 6.0f);
    EXPECT_EQ(fake->val[ZBP_RIDER_ATTACK], 3.0f);
    EXPECT_EQ(fake->val[ZBP_RIDER_RELEASE], 6.0f);
    EXPECT_EQ(count('P'), 43u);
    EXPECT_EQ(count('S'), 43u);
    for (size_t i = 0; i + 1 < fake->writes.size(); i += 2) {
        EXPECT_EQ(fake->writes[i].kind, 'S');
        EXPECT_EQ(fake->writes[i].id, 2);
        EXPECT_EQ(fake->writes[i + 1].kind, 'P');
        EXPECT_TRUE(fake->writes[i + 1].id < 33 ||
                    (fake->writes[i + 1].id > 36 && fake->writes[i + 1].id != 42));
    }
    EXPECT_TRUE(root->dirtySave);
    EXPECT_EQ(root->lastChange, 0.0);
    EXPECT_EQ(plistSays({"d['lastPreset']"})[0], "\"4 values\"");
}

TEST_F(Presets, UserPresetsSortWithoutCaseAndBrokenOnesAreListedOnly) {
    open();
    storeUserPresets({{"Zeta", {1, 2, 3}}, {"beta", {1, 2, 3}}, {"broken", {1, NAN, 3}}, {"Alpha", {}}});
    // An entry that is no array at all: stored by hand.
    CFPropertyListRef up = CFPreferencesCopyAppValue(CFSTR("userPresets"), kDomain);
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    {
        const CFIndex n = CFDictionaryGetCount((CFDictionaryRef)up);
        std::vector<const void*> k(static_cast<size_t>(n)), v(static_cast<size_t>(n));
        CFDictionaryGetKeysAndValues((CFDictionaryRef)up, k.data(), v.data());
        for (CFIndex i = 0; i < n; ++i)
            CFDictionarySetValue(d, k[size_t(i)], v[size_t(i)]);
    }
    CFDictionarySetValue(d, CFSTR("text"), CFSTR("not a preset"));
    setPref(CFSTR("userPresets"), d);
    CFRelease(d);
    CFRelease(up);

    const std::vector<std::string> expect = {
        "Quorvane Basic", "Basis", "Club laut", "Kleine PA", "Lounge / Dinner",
        "Nur Schutz",     "Alpha", "beta",      "Zeta"};
    EXPECT_EQ(presetNames(), expect);

    // The menu lists every stored name; the broken ones apply nothing.
    const std::vector<std::string> rows = showMenu();
    std::vector<std::string> users(rows.begin() + 9, rows.begin() + 14);
    const std::vector<std::string> listed = {"   Alpha", "   beta", "   broken", "   text", "   Zeta"};
    EXPECT_EQ(users, listed);
    for (const char* name : {"broken", "text"}) {
        fake->writes.clear();
        gPick = {std::string("   ") + name};
        showMenu();
        EXPECT_EQ(count('P'), 0u) << name;
        EXPECT_TRUE(fake->writes.empty()) << name;
        EXPECT_EQ(str(root->currentName), "Quorvane Basic") << name;
    }
    // Stepping passes over them: Zeta is the last, Alpha follows Nur Schutz.
    [root applyPreset:@"Zeta"];
    [root stepPreset:+1];
    EXPECT_EQ(str(root->currentName), "Quorvane Basic");
    [root stepPreset:-1];
    EXPECT_EQ(str(root->currentName), "Zeta");
    [root applyPreset:@"Nur Schutz"];
    [root stepPreset:+1];
    EXPECT_EQ(str(root->currentName), "Alpha");
    // An empty stored array is completed with the defaults.
    EXPECT_EQ(fake->val[ZBP_LIM_RELEASE], root->info[ZBP_LIM_RELEASE].def);
}

TEST_F(Presets, StepsWrapAndAnUnknownNameCountsAsTheFirst) {
    open();
    struct Step {
        const char* from;
        int dir;
        const char* to;
    } steps[] = {
        {"Quorvane Basic", -1, "Nur Schutz"}, {"Nur Schutz", +1, "Quorvane Basic"},
        {"Quorvane Basic", +1, "Basis"},      {"gone", +1, "Basis"},
        {"gone", -1, "Nur Schutz"},
    };
    for (const Step& s : steps) {
        [root->currentName release];
        root->currentName = [[NSString stringWithUTF8String:s.from] retain];
        [root stepPreset:s.dir];
        EXPECT_EQ(str(root->currentName), s.to) << s.from << " " << s.dir;
        EXPECT_EQ(str(root->presetBox->name), s.to);
    }
    // The arrow buttons step too.
    for (NSView* v in [root subviews])
        if ([v isKindOfClass:[ZBButton class]] && str(((ZBButton*)v)->title) == "\xE2\x80\xBA")
            ((ZBButton*)v)->action();
    EXPECT_EQ(str(root->currentName), "Quorvane Basic");
}

TEST_F(Presets, ModifiedMarkFollowsTheValuesWithinATolerance) {
    open(true);
    double t = 2000;
    CFStandInSetTestClock(t);
    [root applyPreset:@"Club laut"];
    EXPECT_FALSE([root isModified]);
    const int p = ZBP_LIM_DRIVE;
    const float span = root->info[p].max - root->info[p].min;
    struct Move {
        const char* what;
        int id;
        float by;
        bool modified;
    } moves[] = {
        {"less than 0.1 % of the range", p, 0.0009f * span, false},
        {"the legacy speed", 3, 2, false},
        {"a meter", ZBP_METER_EQ, 3, false},
        {"more than 0.1 % of the range", p, 0.002f * span, true},
    };
    for (const Move& m : moves) {
        [root applyPreset:@"Club laut"];
        t += 2;
        CFStandInSetTestClock(t);
        fake->val[m.id] += m.by;
        [root tick:nil];
        EXPECT_EQ(bool([root isModified]), m.modified) << m.what;
        EXPECT_EQ(bool(root->presetBox->modified), m.modified) << m.what;
    }
    // The look-up is kept for a second: a preset changed meanwhile shows only after it.
    [root applyPreset:@"mine"]; // unknown: nothing happens
    EXPECT_EQ(str(root->currentName), "Club laut");
    storeUserPresets({{"mine", {}}});
    [root applyPreset:@"mine"];
    t += 2;
    CFStandInSetTestClock(t);
    EXPECT_FALSE([root isModified]);
    storeUserPresets({{"mine", std::vector<double>(48, 0.0)}});
    t += 0.5;
    CFStandInSetTestClock(t);
    EXPECT_FALSE([root isModified]);
    t += 0.6;
    CFStandInSetTestClock(t);
    EXPECT_TRUE([root isModified]);
    // A name no preset has is always modified.
    storeUserPresets({});
    t += 1.1;
    CFStandInSetTestClock(t);
    EXPECT_TRUE([root isModified]);

    // The mark as drawn: orange in the box's top right, absent after applying again.
    [root tick:nil];
    NSBitmapImageRep* shot = zbgui::snapshot(root);
    const std::string dir = std::string(ZB_SCREENS);
    zbtest::mkdirs(dir);
    zbgui::writePng(shot, dir + "/preset-modified.png");
    auto orange = [&](NSBitmapImageRep* r) {
        int n = 0;
        for (int y = 18; y < 29; ++y)
            for (int x = 408 + 80; x < 408 + 180; ++x)
                n += zbgui::channelDist(zbgui::pixel(r, x, y), 0xFF8A33) < 60;
        return n;
    };
    EXPECT_GT(orange(shot), 10);
    [root applyPreset:@"Basis"];
    t += 2;
    CFStandInSetTestClock(t);
    [root tick:nil];
    EXPECT_FALSE(root->presetBox->modified);
    NSBitmapImageRep* clean = zbgui::snapshot(root);
    zbgui::writePng(clean, dir + "/preset-basis.png");
    EXPECT_EQ(orange(clean), 0);
}

TEST_F(Presets, MenuReadBackInEnglishWithAndWithoutUserPresets) {
    open();
    std::vector<std::string> rows = showMenu();
    const std::string noUser = std::string(zbTextIn(ZBT_NO_USER_PRESETS, ZB_LANG_EN)) + "|off";
    const std::string save = zbTextIn(ZBT_SAVE_CURRENT, ZB_LANG_EN);
    const std::vector<std::string> none = {"Factory presets|off",
                                           "   Quorvane Basic|on",
                                           "   Basic",
                                           "   Club loud",
                                           "   Small PA",
                                           "   Lounge / Dinner",
                                           "   Protection only",
                                           "-",
                                           "User presets|off",
                                           noUser,
                                           "-",
                                           save};
    EXPECT_EQ(rows, none);
    EXPECT_EQ(str([gMenu.menu title]), "Presets");
    EXPECT_EQ(gMenu.in, (NSView*)root->presetBox);
    NSMenuItem* club = itemTitled(gMenu.menu, "   Club loud");
    EXPECT_EQ(str([club representedObject]), "Club laut");
    EXPECT_TRUE(sel_isEqual([club action], @selector(choosePreset:)));
    EXPECT_EQ([club target], root);

    storeUserPresets({{"Club %s %@ night", std::vector<double>(48, 1.0)}, {"a", {}}});
    [root applyPreset:@"Club %s %@ night"];
    rows = showMenu();
    const std::vector<std::string> some = {"Factory presets|off",
                                           "   Quorvane Basic",
                                           "   Basic",
                                           "   Club loud",
                                           "   Small PA",
                                           "   Lounge / Dinner",
                                           "   Protection only",
                                           "-",
                                           "User presets|off",
                                           "   a",
                                           "   Club %s %@ night|on",
                                           "-",
                                           save,
                                           "Delete user preset|>Delete:a:Club %s %@ night"};
    EXPECT_EQ(rows, some);
    // The preset box opens the menu on a click, below itself.
    gMenu.shown = 0;
    [root->presetBox mouseDown:nil];
    EXPECT_EQ(gMenu.shown, 1);
    // Choosing an item applies it.
    gPick = {"   Small PA"};
    showMenu();
    EXPECT_EQ(str(root->currentName), "Kleine PA");
    EXPECT_EQ(fake->val[ZBP_BASS_FREQ], 90.0f);
}

TEST_F(Presets, SaveAlertTrimsKeepsTabsAndAvoidsFactoryNames) {
    open(true);
    [root applyPreset:@"Club laut"];
    gAnswerTimer = [NSTimer timerWithTimeInterval:0.02
                                           target:[[ZBTestAnswerer new] autorelease]
                                         selector:@selector(fire:)
                                         userInfo:nil
                                          repeats:YES];
    [[NSRunLoop currentRunLoop] addTimer:gAnswerTimer forMode:NSModalPanelRunLoopMode];
    struct Case {
        const char* typed;
        const char* button;
        const char* stored; // null: nothing saved
    } cases[] = {
        {nullptr, "Save", "Club loud (user)"},
        {"  My\tset %s %@ \n", "Save", "My\tset %s %@"},
        {"\xE3\x80\x80 Late\xC2\xA0"
         "set\xC2\xA0\xE2\x80\xA8",
         "Save", "Late\xC2\xA0set"},
        {" \t\r\n ", "Save", nullptr},
        {"Cancelled", "Cancel", nullptr},
        {"Basic", "Save", "Basic (user)"},
        {"Básico", "Save", "Básico (user)"},
        {"Nur Schutz", "Save", "Nur Schutz (user)"},
        {"Basic (user)", "Save", "Basic (user)"},
    };
    int saved = 0;
    for (const Case& c : cases) {
        const std::string before = str(root->currentName);
        answerWith(c.button, c.typed);
        if (!c.typed) gAnswer.shot = "preset-save-alert.png";
        [root savePresetDialog];
        EXPECT_EQ(gAnswer.answered, 1) << (c.typed ? c.typed : "(suggested)");
        if (!c.typed) EXPECT_EQ(gAnswer.suggested, "Club loud (user)");
        ASSERT_GE(gAnswer.texts.size(), 2u);
        EXPECT_EQ(gAnswer.texts[0], "Save preset");
        if (c.stored) {
            ++saved;
            EXPECT_EQ(str(root->currentName), c.stored);
            EXPECT_EQ(str(root->presetBox->name), c.stored);
        } else {
            EXPECT_EQ(str(root->currentName), before) << c.typed;
        }
    }
    [gAnswerTimer invalidate];
    gAnswerTimer = nil;
    // The file as python reads it: every saved name with the 48 values as 32-bit floats.
    const std::vector<std::string> facts = plistSays(
        {"sorted(d['userPresets'])", "len(d['userPresets']['My\\tset %s %@'])",
         "d['userPresets']['My\\tset %s %@']==[float(x) for x in d['userPresets']['Club loud (user)']]",
         "round(d['userPresets']['My\\tset %s %@'][1], 4)", "d['lastPreset']"});
    EXPECT_EQ(facts[0],
              "[\"Basic (user)\", \"B\xC3\xA1sico (user)\", \"Club loud (user)\", \"Late\xC2\xA0set\", "
              "\"My\\tset %s %@\", \"Nur Schutz (user)\"]");
    EXPECT_EQ(saved, 7);
    EXPECT_EQ(facts[1], "48");
    EXPECT_EQ(facts[2], "true");
    EXPECT_EQ(facts[3], "-14.0");
    EXPECT_EQ(facts[4], "\"Basic (user)\"");
}

TEST_F(Presets, DeleteAlertAsksWithTheNameAndFallsBackToTheBasicPreset) {
    open(true);
    storeUserPresets({{"Gig %s %@", std::vector<double>(48, 1.0)}, {"keep", {}}});
    [root applyPreset:@"keep"];
    [root applyPreset:@"Gig %s %@"];
    const float held = root->val[ZBP_LIM_DRIVE];
    gAnswerTimer = [NSTimer timerWithTimeInterval:0.02
                                           target:[[ZBTestAnswerer new] autorelease]
                                         selector:@selector(fire:)
                                         userInfo:nil
                                          repeats:YES];
    [[NSRunLoop currentRunLoop] addTimer:gAnswerTimer forMode:NSModalPanelRunLoopMode];
    // Declined: nothing changes.
    answerWith("Cancel");
    gAnswer.shot = "preset-delete-alert.png";
    gPick = {"Delete user preset", "Gig %s %@"};
    showMenu();
    EXPECT_EQ(gAnswer.answered, 1);
    ASSERT_GE(gAnswer.texts.size(), 2u);
    EXPECT_EQ(gAnswer.texts[0], "Delete preset \xE2\x80\x9CGig %s %@\xE2\x80\x9D?");
    EXPECT_EQ(gAnswer.texts[1], std::string(zbTextIn(ZBT_CANNOT_UNDO, ZB_LANG_EN)));
    EXPECT_EQ([[root allPresets] count], 8u);
    // Confirmed: gone, the current name falls back, the values stay.
    answerWith("Delete");
    gPick = {"Delete user preset", "Gig %s %@"};
    showMenu();
    EXPECT_EQ(gAnswer.answered, 1);
    EXPECT_EQ([[root allPresets] count], 7u);
    EXPECT_EQ(str(root->currentName), "Quorvane Basic");
    EXPECT_EQ(root->val[ZBP_LIM_DRIVE], held);
    CFStandInSetTestClock(5000);
    EXPECT_TRUE([root isModified]);
    // Deleting another than the current one keeps the name.
    [root applyPreset:@"Basis"];
    answerWith("Delete");
    gPick = {"Delete user preset", "keep"};
    showMenu();
    EXPECT_EQ(str(root->currentName), "Basis");
    const std::vector<std::string> facts = plistSays({"d['userPresets']", "d['lastPreset']"});
    EXPECT_EQ(facts[0], "{}");
    EXPECT_EQ(facts[1], "\"Basis\"");
    [gAnswerTimer invalidate];
    gAnswerTimer = nil;
}

TEST_F(Presets, UserPresetsOfAnotherTypeCountAsEmpty) {
    setPref(CFSTR("userPresets"), CFSTR("garbage"));
    open(true);
    EXPECT_EQ(presetNames().size(), 6u);
    gAnswerTimer = [NSTimer timerWithTimeInterval:0.02
                                           target:[[ZBTestAnswerer new] autorelease]
                                         selector:@selector(fire:)
                                         userInfo:nil
                                          repeats:YES];
    [[NSRunLoop currentRunLoop] addTimer:gAnswerTimer forMode:NSModalPanelRunLoopMode];
    answerWith("Save", "Only");
    [root savePresetDialog];
    [gAnswerTimer invalidate];
    gAnswerTimer = nil;
    EXPECT_EQ(plistSays({"list(d['userPresets'])"})[0], "[\"Only\"]");
}

// A user preset named like a factory key (a copied or edited file can hold one) is an entry of its
// own: applied with its own values from its menu item and by stepping, which visits every entry
// once per round in either direction.
TEST_F(Presets, UserPresetsNamedLikeFactoryKeysAreEntriesOfTheirOwn) {
    open(true);
    // The limiter drive tells the entries apart: whole numbers in the factory presets, halves here.
    auto withDrive = [&](double drive) {
        std::vector<double> v;
        for (int i = 0; i < kZBRParams; ++i)
            v.push_back(i == ZBP_LIM_DRIVE ? drive : root->info[i].def);
        return v;
    };
    storeUserPresets({{"Zeta", withDrive(4.5)},
                      {"Basis", withDrive(1.5)},
                      {"Quorvane Basic", withDrive(3.5)},
                      {"Alpha", withDrive(0.5)},
                      {"Club laut", withDrive(2.5)}});
    struct Entry {
        const char* name;
        bool user;
        float drive;
    } const cycle[] = {
        {"Quorvane Basic", false, 3},  {"Basis", false, 3},           {"Club laut", false, 6},
        {"Kleine PA", false, 4},       {"Lounge / Dinner", false, 1}, {"Nur Schutz", false, 0},
        {"Alpha", true, 0.5},          {"Basis", true, 1.5},          {"Club laut", true, 2.5},
        {"Quorvane Basic", true, 3.5}, {"Zeta", true, 4.5},
    };
    const int n = int(std::size(cycle));
    ASSERT_EQ(presetNames().size(), size_t(n));
    auto expectAt = [&](const Entry& e, const std::string& how) {
        EXPECT_EQ(str(root->currentName), e.name) << how;
        EXPECT_EQ(bool(root->currentIsUser), e.user) << how;
        EXPECT_EQ(fake->val[ZBP_LIM_DRIVE], e.drive) << how;
        EXPECT_EQ(bool(root->presetBox->asTyped), e.user) << how; // shown as stored, untranslated
        EXPECT_FALSE([root isModified]) << how;
    };

    // Stepping: a full round each way, every entry once, back where it began.
    for (int dir : {+1, -1}) {
        [root applyPreset:@"Quorvane Basic"];
        expectAt(cycle[0], "start");
        std::set<std::pair<std::string, bool>> visited;
        for (int k = 1; k <= n; ++k) {
            [root stepPreset:dir];
            const Entry& e = cycle[((k * dir) % n + n) % n];
            expectAt(e, "step " + std::to_string(k) + " by " + std::to_string(dir));
            visited.insert({str(root->currentName), bool(root->currentIsUser)});
        }
        EXPECT_EQ(visited.size(), size_t(n)) << dir;
    }

    // The menu: the user's item applies the user's values and only the chosen item is checked.
    struct Pick {
        const char* title;
        int nth; // among items of that title
        Entry then;
    } const picks[] = {
        {"   Basis", 0, {"Basis", true, 1.5}},
        {"   Basic", 0, {"Basis", false, 3}},
        {"   Quorvane Basic", 1, {"Quorvane Basic", true, 3.5}},
        {"   Quorvane Basic", 0, {"Quorvane Basic", false, 3}},
        {"   Club laut", 0, {"Club laut", true, 2.5}},
        {"   Club loud", 0, {"Club laut", false, 6}},
    };
    for (const Pick& p : picks) {
        showMenu();
        NSMenuItem* it = itemTitled(gMenu.menu, p.title, p.nth);
        ASSERT_TRUE(it != nil) << p.title;
        [NSApp sendAction:[it action] to:[it target] from:it];
        const std::string how = std::string(p.title) + " #" + std::to_string(p.nth);
        expectAt(p.then, how);
        const std::vector<std::string> rows = showMenu();
        std::vector<std::string> checked;
        for (const std::string& r : rows)
            if (r.size() > 3 && r.compare(r.size() - 3, 3, "|on") == 0) checked.push_back(r);
        EXPECT_EQ(checked, std::vector<std::string>{std::string(p.title) + "|on"}) << how;
        EXPECT_EQ([itemTitled(gMenu.menu, p.title, p.nth) state], NSOnState) << how;
    }

    // Deleting the user's "Club laut" while the factory one is current keeps it; deleting the
    // current user's "Basis" falls back to the basic preset.
    gAnswerTimer = [NSTimer timerWithTimeInterval:0.02
                                           target:[[ZBTestAnswerer new] autorelease]
                                         selector:@selector(fire:)
                                         userInfo:nil
                                          repeats:YES];
    [[NSRunLoop currentRunLoop] addTimer:gAnswerTimer forMode:NSModalPanelRunLoopMode];
    answerWith("Delete");
    gPick = {"Delete user preset", "Club laut"};
    showMenu();
    EXPECT_EQ(gAnswer.answered, 1);
    expectAt({"Club laut", false, 6}, "after deleting the user's Club laut");
    [root applyPreset:@"Basis" user:YES];
    expectAt({"Basis", true, 1.5}, "the user's Basis");
    answerWith("Delete");
    gPick = {"Delete user preset", "Basis"};
    showMenu();
    EXPECT_EQ(gAnswer.answered, 1);
    EXPECT_EQ(str(root->currentName), "Quorvane Basic");
    EXPECT_FALSE(root->currentIsUser);
    [gAnswerTimer invalidate];
    gAnswerTimer = nil;
    EXPECT_EQ(presetNames().size(), size_t(n - 2));
}

// Both menus open with their top left corner 4 points below the bottom left corner of what was
// clicked, whichever way that view's y axis points (the buttons' up, the preset box's down).
TEST_F(Presets, MenusOpenFourPointsBelowWhatWasClicked) {
    open(true);
    ZBButton* langButton = nil;
    for (NSView* v in [root subviews])
        if ([v isKindOfClass:[ZBButton class]] && str(((ZBButton*)v)->title) == "EN")
            langButton = (ZBButton*)v;
    ASSERT_TRUE(langButton != nil);
    ASSERT_FALSE([langButton isFlipped]);
    ASSERT_TRUE([root->presetBox isFlipped]);
    struct Opener {
        const char* what;
        NSView* sender;
        void (^click)(void);
        NSPoint expect; // in the editor's coordinates, y downwards
    } const openers[] = {{"language button", langButton,
                          ^{
                              langButton->action();
}
, NSMakePoint([root langButtonX], 20 + 24 + 4)
}
, {"preset box", root->presetBox,
   ^{
       [root->presetBox mouseDown:nil];
}
, NSMakePoint(408, 16 + 32 + 4)
}
,
}
;
for (const Opener& o : openers) {
    gMenu.shown = 0;
    o.click();
    ASSERT_EQ(gMenu.shown, 1) << o.what;
    EXPECT_EQ(gMenu.in, o.sender) << o.what;
    const NSPoint at = [root convertPoint:gMenu.at fromView:gMenu.in];
    EXPECT_EQ(at.x, o.expect.x) << o.what;
    EXPECT_EQ(at.y, o.expect.y) << o.what;
    EXPECT_EQ(at.y, NSMaxY([o.sender frame]) + 4) << o.what;
}
}

// ---------------------------------------------------------------------------------------------------
// The language menu

TEST_F(Presets, LanguageMenuChoosesStoresAndRebuilds) {
    open(true);
    __block int posted = 0;
    id obs = [[NSNotificationCenter defaultCenter] addObserverForName:kZBLangChanged
                                                               object:nil
                                                                queue:nil
                                                           usingBlock:^(NSNotification*) {
                                                             ++posted;
                                                           }];
    [root showLanguageMenu:nil];
    const std::vector<std::string> rows = rowsOf(gMenu.menu);
    const std::vector<std::string> expect = {"Deutsch", "English|on", "Español", "中文"};
    EXPECT_EQ(rows, expect);
    EXPECT_EQ(str([gMenu.menu title]), "Language");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ([[gMenu.menu itemAtIndex:i] tag], i);
    // The language button opens it.
    for (NSView* v in [root subviews])
        if ([v isKindOfClass:[ZBButton class]] && str(((ZBButton*)v)->title) == "EN") {
            ((ZBButton*)v)->action();
            EXPECT_EQ(gMenu.in, v);
        }
    EXPECT_EQ(gMenu.shown, 2);
    // The current language: nothing.
    gPick = {"English"};
    [root showLanguageMenu:nil];
    EXPECT_EQ(posted, 0);
    // German: stored, announced, and the editor rebuilt in German on the main queue.
    ZBKnob* before = [[root->knobs objectAtIndex:0] retain];
    fake->val[ZBP_LIM_DRIVE] = 5;
    [root readState];
    gPick = {"Deutsch"};
    [root showLanguageMenu:nil];
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(zbLang(), 0);
    EXPECT_EQ(plistSays({"d['language']"})[0], "0");
    zbgui::runFor(0.1);
    EXPECT_NE([root->knobs objectAtIndex:0], before);
    EXPECT_EQ(str(((ZBCard*)[root->cards objectAtIndex:6])->title),
              std::string(zbTextIn(ZBT_LIMITER, ZB_LANG_DE)));
    EXPECT_EQ(root->val[ZBP_LIM_DRIVE], 5.0f);
    // The value texts follow at once: a decimal comma.
    EXPECT_EQ(str([root format:ZBP_BASS_ORIGINAL value:-3]), "-3,0 dB");
    // zbLangSet with the current language still announces, and every editor rebuilds.
    ZBKnob* german = [[root->knobs objectAtIndex:0] retain];
    zbLangSet(0);
    EXPECT_EQ(posted, 2);
    zbgui::runFor(0.1);
    EXPECT_NE([root->knobs objectAtIndex:0], german);
    zbLangSet(1);
    zbgui::runFor(0.1);
    [before release];
    [german release];
    [[NSNotificationCenter defaultCenter] removeObserver:obs];
}

} // namespace

int main(int argc, char** argv) {
    // A user's locale: in the POSIX one GNUstep's localized comparison is byte-wise.
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    NSAutoreleasePool* pool = [NSAutoreleasePool new];
    gHome = zbtest::makeTempDir("mac-presets");
    setenv("HOME", gHome.c_str(), 1);
    setenv("ZBVM_LANG", "en", 1);
    zbgui::startApp();
    // The menu is recorded, not tracked.
    Method m = class_getInstanceMethod([NSMenu class], @selector(popUpMenuPositioningItem:
                                                                               atLocation:inView:));
    method_setImplementation(m, (IMP)&recordPopUp);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    [gMenu.menu release];
    zbtest::removeTree(gHome);
    [pool release];
    return rc;
}
