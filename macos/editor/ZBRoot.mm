// The editor's root view and the view factory hosts create it with: the traffic with the Audio Unit
// (parameter information, values, snapshot, bypass, save requests), the 30 Hz tick, and the building
// of the control views in the fixed layout.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <cstring>

#include "zb_text.h"
#include "zb_value_text.h"

namespace {

constexpr double kWidth = 1318, kHeight = 556;
constexpr double kSaveDelay = 0.8;

// The meters are parameters too, but their changes are not the user's.
bool isMeterId(int id) {
    return (id >= ZBP_METER_RIDER && id <= ZBP_METER_LIM) || id == ZBP_METER_SAT;
}

void layerAll(NSView* v) {
    [v setWantsLayer:YES];
    [v setLayerContentsRedrawPolicy:NSViewLayerContentsRedrawOnSetNeedsDisplay];
    for (NSView* s in [v subviews])
        layerAll(s);
}

} // namespace

@implementation ZBRoot

- (id)initWithAU:(AudioUnit)unit {
    if (!(self = [super initWithFrame:NSMakeRect(0, 0, kWidth, kHeight)])) return nil;
    au = unit;
    std::memset(&viz, 0, sizeof viz);
    viz.bassHarmDb = viz.inPeakDb = viz.outPeakDb = -120.0f;
    viz.inPk[0] = viz.inPk[1] = viz.outPk[0] = viz.outPk[1] = -120.0f;
    for (float& b : spec)
        b = -120.0f;
    for (int id = 0; id < kZBRParams; ++id) {
        AudioUnitParameterInfo r;
        std::memset(&r, 0, sizeof r);
        UInt32 size = sizeof r;
        if (AudioUnitGetProperty(au, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                 AudioUnitElement(id), &r, &size) == noErr) {
            info[id] = {r.minValue, r.maxValue, r.defaultValue,
                        (r.flags & kAudioUnitParameterFlag_DisplayLogarithmic) ? YES : NO, UInt32(r.unit)};
            if ((r.flags & kAudioUnitParameterFlag_HasCFNameString) &&
                (r.flags & kAudioUnitParameterFlag_CFNameRelease) && r.cfNameString)
                CFRelease(r.cfNameString);
        } else {
            info[id] = {0.0f, 1.0f, 0.0f, NO, 0};
        }
    }
    knobs = [NSMutableArray new];
    pills = [NSMutableArray new];
    cards = [NSMutableArray new];
    meters = [NSMutableArray new];
    readouts = [NSMutableArray new];
    [self readState];
    std::memcpy(savedVals, val, sizeof val);
    CFPropertyListRef last = CFPreferencesCopyAppValue(CFSTR("lastPreset"), ZB_PREFS_DOMAIN);
    if (last && CFGetTypeID(last) == CFStringGetTypeID()) {
        char buf[1024];
        if (CFStringGetCString((CFStringRef)last, buf, sizeof buf, kCFStringEncodingUTF8))
            currentName = [[NSString alloc] initWithUTF8String:buf];
    }
    if (last) CFRelease(last);
    if (!currentName) currentName = [@"Quorvane Basic" copy];
    selfBox = [ZBWeakBox new];
    selfBox->target = self;
    [self build];
    ZBWeakBox* box = selfBox;
    langObs = [[[NSNotificationCenter defaultCenter] addObserverForName:kZBLangChanged
                                                                 object:nil
                                                                  queue:nil
                                                             usingBlock:^(NSNotification* n) {
                                                               (void)n;
                                                               [box retain];
                                                               dispatch_async(dispatch_get_main_queue(), ^{
                                                                 ZBRoot* r = box->target;
                                                                 if (r) [r rebuild];
                                                                 [box release];
                                                               });
                                                             }] retain];
    return self;
}

- (void)dealloc {
    [self stopTimer];
    if (langObs) {
        [[NSNotificationCenter defaultCenter] removeObserver:langObs];
        [langObs release];
        langObs = nil;
    }
    selfBox->target = nil;
    [selfBox release];
    for (ZBKnob* k in knobs)
        k->root = nil;
    for (ZBPill* p in pills)
        p->root = nil;
    for (ZBCard* c in cards)
        c->root = nil;
    if (display) display->root = nil;
    if (stereo) stereo->root = nil;
    [knobs release];
    [pills release];
    [cards release];
    [meters release];
    [readouts release];
    [display release];
    [stereo release];
    [presetBox release];
    [currentName release];
    [modVals release];
    [modValsName release];
    [super dealloc];
}

- (BOOL)isFlipped {
    return YES;
}

// ---------------------------------------------------------------------------------------------------
// The unit

- (void)readState {
    for (int id = 0; id < kZBRParams; ++id) {
        AudioUnitParameterValue v = 0;
        if (AudioUnitGetParameter(au, AudioUnitParameterID(id), kAudioUnitScope_Global, 0, &v) == noErr)
            val[id] = v;
    }
    ZbcViz block;
    UInt32 size = sizeof block;
    if (AudioUnitGetProperty(au, kZBEditorProperty_Viz, kAudioUnitScope_Global, 0, &block, &size) == noErr &&
        size == sizeof block && block.version == 4) {
        viz = block;
        haveViz = YES;
        // Rise by 60 % of the gap per read, fall by at most 1.2 dB.
        for (int b = 0; b < ZBC_VIZ_BANDS; ++b) {
            const float d = viz.bandDb[b];
            float& s = spec[b];
            if (s < d)
                s += (d - s) * 0.6f;
            else
                s = std::isnan(d) ? s - 1.2f : std::fmax(s - 1.2f, d);
        }
    }
    UInt32 b = 0;
    size = sizeof b;
    if (AudioUnitGetProperty(au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &b, &size) ==
            noErr &&
        size == sizeof b)
        bypass = b;
}

- (float)normOf:(float)v param:(int)p {
    const ZBRInfo& i = info[p];
    if (i.min >= i.max) return 0.0f;
    if (i.isLog && i.min > 0) return float(std::log(double(v) / i.min) / std::log(double(i.max) / i.min));
    return float((double(v) - i.min) / (double(i.max) - i.min));
}

- (float)norm:(int)p {
    const float n = [self normOf:val[p] param:p];
    return n < 0 ? 0.0f : (n > 1 ? 1.0f : n);
}

- (float)valueForNorm:(float)n param:(int)p {
    const ZBRInfo& i = info[p];
    if (i.isLog && i.min > 0) return float(i.min * std::pow(double(i.max) / i.min, double(n)));
    return float(double(n) * (double(i.max) - i.min) + i.min);
}

- (void)setParam:(int)p value:(float)v {
    if (p < 0 || p >= kZBRParams) return;
    if (info[p].unit == kZBUnitBoolean)
        v = v >= 0.5f ? 1.0f : 0.0f;
    else if (info[p].unit == kZBUnitIndexed)
        v = std::round(v);
    val[p] = v;
    lastChange = CFAbsoluteTimeGetCurrent();
    UInt32 two = 2;
    AudioUnitSetProperty(au, kZBEditorProperty_SaveState, kAudioUnitScope_Global, 0, &two, sizeof two);
    AudioUnitParameter param = {au, AudioUnitParameterID(p), kAudioUnitScope_Global, 0};
    AUParameterSet(nullptr, self, &param, v, 0);
    [self refreshDependents];
}

- (void)toggleBypass {
    const UInt32 nv = bypass == 0 ? 1 : 0;
    if (AudioUnitSetProperty(au, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &nv,
                             sizeof nv) == noErr)
        bypass = nv;
    [self setNeedsDisplay:YES];
    for (ZBPill* p in pills)
        if (p->param < 0) [p setNeedsDisplay:YES];
}

- (NSString*)format:(int)p value:(float)v {
    const ZBRInfo& i = info[p];
    return ZBStr(localizeDecimal(formatValueText(i.unit, i.min, i.max, v)));
}

// ---------------------------------------------------------------------------------------------------
// Timer

- (void)viewDidMoveToWindow {
    [super viewDidMoveToWindow];
    [self stopTimer];
    NSWindow* w = [self window];
    if (!w) return;
    timer = [[NSTimer timerWithTimeInterval:1.0 / 30.0
                                     target:self
                                   selector:@selector(tick:)
                                   userInfo:nil
                                    repeats:YES] retain];
    ZBAddTimerInCommonModes(timer);
    ZBWeakBox* box = selfBox;
    closeObs = [[[NSNotificationCenter defaultCenter] addObserverForName:NSWindowWillCloseNotification
                                                                  object:w
                                                                   queue:nil
                                                              usingBlock:^(NSNotification* n) {
                                                                (void)n;
                                                                [(ZBRoot*)box->target stopTimer];
                                                              }] retain];
}

- (void)stopTimer {
    // The timer retains its target: it may hold the last reference to this view.
    NSTimer* t = timer;
    timer = nil;
    id obs = closeObs;
    closeObs = nil;
    if (obs) {
        [[NSNotificationCenter defaultCenter] removeObserver:obs];
        [obs release];
    }
    if (t) {
        [self retain];
        [t invalidate];
        [t release];
        [self autorelease];
    }
}

- (void)removeFromSuperview {
    [self stopTimer];
    [super removeFromSuperview];
}

// ---------------------------------------------------------------------------------------------------
// Layout

- (ZBCard*)card:(NSString*)title num:(NSString*)num on:(int)onParam x:(double)x w:(double)w {
    ZBCard* c = [[ZBCard alloc] initWithFrame:NSMakeRect(x, 308, w, 234)];
    c->title = [title copy];
    c->number = [num copy];
    c->onParam = onParam;
    c->root = self;
    [self addSubview:c];
    [cards addObject:c];
    [c release];
    ZBPill* p = [[ZBPill alloc] initWithFrame:NSMakeRect(w - 49, 9, 40, 20)];
    p->param = onParam;
    [p setOnText:ZBT(ZBT_ON) offText:ZBT(ZBT_OFF)];
    p->root = self;
    [c addSubview:p];
    [pills addObject:p];
    [p release];
    return c;
}

- (ZBKnob*)knob:(int)param label:(NSString*)label in:(NSView*)card col:(int)col row:(int)row {
    ZBKnob* k = [[ZBKnob alloc] initWithFrame:NSMakeRect(10 + 64 * col, 38 + 84 * row, 64, 82)];
    k->param = param;
    [k setLabel:label];
    k->root = self;
    [card addSubview:k];
    [knobs addObject:k];
    [k release];
    return k;
}

- (ZBPill*)pill:(NSRect)frame param:(int)param text:(NSString*)t in:(NSView*)parent {
    ZBPill* p = [[ZBPill alloc] initWithFrame:frame];
    p->param = param;
    [p setOnText:t offText:t];
    p->root = self;
    [parent addSubview:p];
    [pills addObject:p];
    [p release];
    return p;
}

- (ZBMeter*)meterIn:(NSView*)card
              frame:(NSRect)f
               mode:(int)mode
              range:(float)range
              label:(NSString*)label
             source:(ZBSourceBox*)source {
    ZBMeter* m = [[ZBMeter alloc] initWithFrame:f];
    m->mode = mode;
    m->range = range;
    m->label = [label copy];
    m->text = Block_copy(^NSString*(float v) {
      return ZBStr(meterDefaultText(mode, v));
    });
    m->value = source->block();
    [card addSubview:m];
    [meters addObject:[NSArray arrayWithObjects:m, source, nil]];
    [m release];
    return m;
}

- (ZBButton*)button:(NSRect)f title:(NSString*)t action:(ZBRAction)a {
    ZBButton* b = [[ZBButton alloc] initWithFrame:f];
    b->title = [t copy];
    b->action = Block_copy(a);
    b->keep = [selfBox retain];
    [self addSubview:b];
    [b release];
    return b;
}

- (void)build {
    ZBWeakBox* box = selfBox;
    display = [[ZBDisplay alloc] initWithFrame:NSMakeRect(14, 60, 1290, 236)];
    display->root = self;
    [self addSubview:display];
    stereo = [[ZBStereoMeter alloc] initWithFrame:NSMakeRect(736, 8, 336, 48)];
    stereo->root = self;
    [self addSubview:stereo];

    ZBKnob* out = [[ZBKnob alloc] initWithFrame:NSMakeRect(1084, 14, 112, 36)];
    out->param = ZBP_OUTPUT;
    [out setLabel:ZBT(ZBT_OUTPUT)];
    out->compact = YES;
    out->root = self;
    [self addSubview:out];
    [knobs addObject:out];
    [out release];
    [self pill:NSMakeRect(784, 67, 118, 19) param:ZBP_OVERSAMPLING text:ZBT(ZBT_OVERSAMPLING) in:self];

    // The menu opens below the button: the block finds it through a variable set once it exists
    // (the button owns the block, so it outlives every call).
    __block ZBButton* langRef = nil;
    ZBButton* lang = [self button:NSMakeRect([self langButtonX], 20, 34, 24)
                            title:ZBStr(kZBLangCode[zbLangColumn(zbLang())])
                           action:^{
                             [(ZBRoot*)box->target showLanguageMenu:langRef];
                           }];
    langRef = lang;
    [lang setToolTip:ZBT(ZBT_LANGUAGE)];
    [self button:NSMakeRect(376, 16, 28, 32)
           title:ZBStr("\xE2\x80\xB9")
          action:^{
            [(ZBRoot*)box->target stepPreset:-1];
          }];
    presetBox = [[ZBPresetBox alloc] initWithFrame:NSMakeRect(408, 16, 190, 32)];
    presetBox->name = [currentName copy];
    presetBox->asTyped = currentIsUser;
    presetBox->action = Block_copy(^(ZBPresetBox* b) {
      [(ZBRoot*)box->target showPresetMenu:b];
    });
    presetBox->keep = [box retain];
    [self addSubview:presetBox];
    [self button:NSMakeRect(602, 16, 28, 32)
           title:ZBStr("\xE2\x80\xBA")
          action:^{
            [(ZBRoot*)box->target stepPreset:+1];
          }];
    [self button:NSMakeRect(636, 16, 84, 32)
           title:ZBT(ZBT_SAVE)
          action:^{
            [(ZBRoot*)box->target savePresetDialog];
          }]
        ->accent = YES;
    [self pill:NSMakeRect(1212, 18, 92, 26) param:-1 text:ZBT(ZBT_BYPASS) in:self];

    // The sources read the root's copies while it lives.
    ZBSourceBox* (^vizSrc)(size_t, float) = ^ZBSourceBox*(size_t off, float gone) {
        return [ZBSourceBox
               with:^float(void) {
                 ZBRoot* r = box->target;
                 if (!r) return gone;
                 float v;
                 std::memcpy(&v, reinterpret_cast<const char*>(&r->viz) + off, sizeof v);
                 return v;
               }
            keeping:box];
    };
    ZBSourceBox* (^valSrc)(int) = ^ZBSourceBox*(int id) {
        return [ZBSourceBox
               with:^float(void) {
                 ZBRoot* r = box->target;
                 return r ? r->val[id] : 0.0f;
               }
            keeping:box];
    };
#define VIZ(field, gone) vizSrc(offsetof(ZbcViz, field), gone)

    ZBCard* c = [self card:ZBT(ZBT_RIDER) num:@"1" on:ZBP_RIDER_ON x:14 w:148];
    [self knob:ZBP_RIDER_TARGET label:ZBT(ZBT_TARGET) in:c col:0 row:0];
    [self knob:ZBP_RIDER_RANGE label:ZBT(ZBT_RANGE) in:c col:1 row:0];
    [self knob:ZBP_RIDER_ATTACK label:ZBT(ZBT_ATTACK) in:c col:0 row:1];
    [self knob:ZBP_RIDER_RELEASE label:ZBT(ZBT_RELEASE) in:c col:1 row:1];
    [self meterIn:c
            frame:NSMakeRect(10, 206, 128, 22)
             mode:1
            range:15
            label:ZBT(ZBT_RIDER_GAIN)
           source:VIZ(riderDb, 0.0f)];

    c = [self card:ZBT(ZBT_BASS) num:@"2" on:ZBP_BASS_ON x:172 w:148];
    [self knob:ZBP_BASS_FREQ label:ZBT(ZBT_FREQ) in:c col:0 row:0];
    [self knob:ZBP_BASS_AMOUNT label:ZBT(ZBT_AMOUNT) in:c col:1 row:0];
    [self knob:ZBP_BASS_CHARACTER label:ZBT(ZBT_CHARACTER) in:c col:0 row:1];
    [self knob:ZBP_BASS_ORIGINAL label:ZBT(ZBT_ORIGINAL) in:c col:1 row:1];
    [self meterIn:c
            frame:NSMakeRect(10, 206, 128, 22)
             mode:2
            range:60
            label:ZBT(ZBT_HARMONICS)
           source:VIZ(bassHarmDb, -120.0f)];

    c = [self card:ZBT(ZBT_SMART_EQ) num:@"3" on:ZBP_EQ_ON x:330 w:276];
    [self knob:ZBP_EQ_RECOVER label:ZBT(ZBT_RECOVER) in:c col:0 row:0];
    [self knob:ZBP_EQ_TAME label:ZBT(ZBT_TAME) in:c col:1 row:0];
    [self knob:ZBP_EQ_BRIGHTEN label:ZBT(ZBT_BRIGHTEN) in:c col:2 row:0];
    [self knob:ZBP_EQ_BOOM label:ZBT(ZBT_BOOM) in:c col:3 row:0];
    [self knob:ZBP_EQ_BIAS label:ZBT(ZBT_BIAS) in:c col:0 row:1];
    [self knob:ZBP_EQ_MAX label:ZBT(ZBT_MAX) in:c col:1 row:1];
    [self knob:ZBP_EQ_LOW_LIMIT label:ZBT(ZBT_FROM) in:c col:2 row:1];
    [self knob:ZBP_EQ_HIGH_LIMIT label:ZBT(ZBT_TO) in:c col:3 row:1];
    [self meterIn:c
            frame:NSMakeRect(10, 206, 256, 22)
             mode:3
            range:6
            label:ZBT(ZBT_EQ_ACTIVITY)
           source:valSrc(ZBP_METER_EQ)];

    c = [self card:ZBT(ZBT_TRANSIENT) num:@"4" on:ZBP_TRANS_ON x:616 w:148];
    [self knob:ZBP_TRANS_ATTACK label:ZBT(ZBT_ATTACK) in:c col:0 row:0];
    [self knob:ZBP_TRANS_SUSTAIN label:ZBT(ZBT_SUSTAIN) in:c col:1 row:0];
    {
        ZBReadout* r = [[ZBReadout alloc] initWithFrame:NSMakeRect(10, 122, 128, 82)];
        r->label = [ZBT(ZBT_ATTACK_DECAY) copy];
        r->text = Block_copy(^NSString*(void) {
          ZBRoot* root = box->target;
          return root ? ZBStr(dbText(root->viz.trGainDb)) : @"";
        });
        r->color = Block_copy(^NSColor*(void) {
          ZBRoot* root = box->target;
          const float g = root ? root->viz.trGainDb : 0.0f;
          if (!(std::fabs(g) >= 0.5f)) return ZBRgb(0xF2F3F5, 1);
          return g > 0 ? ZBRgb(0xC8F542, 1) : ZBRgb(0xFF8A33, 1);
        });
        r->keep = [box retain];
        [c addSubview:r];
        [readouts addObject:r];
        [r release];
    }
    [self meterIn:c
            frame:NSMakeRect(10, 206, 128, 22)
             mode:1
            range:12
            label:ZBT(ZBT_GAIN)
           source:VIZ(trGainDb, 0.0f)];

    c = [self card:ZBT(ZBT_BASS_COMP) num:@"5" on:ZBP_BCOMP_ON x:774 w:212];
    [self knob:ZBP_BCOMP_FREQ label:ZBT(ZBT_BELOW) in:c col:0 row:0];
    [self knob:ZBP_BCOMP_THRESHOLD label:ZBT(ZBT_THRESHOLD) in:c col:1 row:0];
    [self knob:ZBP_BCOMP_RATIO label:ZBT(ZBT_RATIO) in:c col:2 row:0];
    [self knob:ZBP_BCOMP_ATTACK label:ZBT(ZBT_ATTACK) in:c col:0 row:1];
    [self knob:ZBP_BCOMP_RELEASE label:ZBT(ZBT_RELEASE) in:c col:1 row:1];
    [self knob:ZBP_BCOMP_MAKEUP label:ZBT(ZBT_MAKEUP) in:c col:2 row:1];
    [self meterIn:c
            frame:NSMakeRect(10, 206, 138, 22)
             mode:0
            range:18
            label:ZBT(ZBT_BASS_GR)
           source:VIZ(bcGrDb, 0.0f)];
    [self pill:NSMakeRect(154, 207, 48, 19) param:ZBP_BCOMP_AUTO_MAKEUP text:ZBT(ZBT_AUTO) in:c];

    c = [self card:ZBT(ZBT_SATURATION) num:@"6" on:ZBP_SAT_ON x:996 w:148];
    [self knob:ZBP_SAT_DRIVE label:ZBT(ZBT_DRIVE) in:c col:0 row:0];
    [self knob:ZBP_SAT_MIX label:ZBT(ZBT_MIX) in:c col:1 row:0];
    ZBPill* tube = [self pill:NSMakeRect(12, 130, 124, 24) param:ZBP_SAT_TYPE text:ZBT(ZBT_TUBE) in:c];
    tube->selector = YES;
    tube->selValue = 0;
    ZBPill* tr = [self pill:NSMakeRect(12, 162, 124, 24) param:ZBP_SAT_TYPE text:ZBT(ZBT_TRANSISTOR) in:c];
    tr->selector = YES;
    tr->selValue = 1;
    ZBMeter* sat = [self meterIn:c
                           frame:NSMakeRect(10, 206, 128, 22)
                            mode:3
                           range:10
                           label:ZBT(ZBT_HARMONICS)
                          source:valSrc(ZBP_METER_SAT)];
    Block_release(sat->text);
    sat->text = Block_copy(^NSString*(float v) {
      return ZBStr(localizeDecimal(formatNumber("%.1f %%", v)));
    });

    c = [self card:ZBT(ZBT_LIMITER) num:@"7" on:ZBP_LIM_ON x:1154 w:148];
    [self knob:ZBP_LIM_DRIVE label:ZBT(ZBT_DRIVE) in:c col:0 row:0];
    [self knob:ZBP_LIM_CEILING label:ZBT(ZBT_CEILING) in:c col:1 row:0];
    [self knob:ZBP_LIM_LOOKAHEAD label:ZBT(ZBT_LOOKAHEAD) in:c col:0 row:1];
    [self knob:ZBP_LIM_RELEASE label:ZBT(ZBT_RELEASE) in:c col:1 row:1];
    [self meterIn:c
            frame:NSMakeRect(10, 206, 74, 22)
             mode:0
            range:18
            label:ZBT(ZBT_GR)
           source:VIZ(limGrDb, 0.0f)];
    [[self pill:NSMakeRect(90, 207, 48, 19) param:ZBP_LIM_AUTO text:ZBT(ZBT_AUTO)
             in:c] setToolTip:ZBT(ZBT_LIMITER_AUTO_TIP)];
#undef VIZ

    layerAll(self);
    [self refreshDependents];
}

- (void)rebuild {
    [self retain];
    NSArray* subs = [[self subviews] copy];
    for (NSView* v in subs)
        [v removeFromSuperview];
    [subs release];
    for (ZBKnob* k in knobs)
        k->root = nil;
    for (ZBPill* p in pills)
        p->root = nil;
    for (ZBCard* c in cards)
        c->root = nil;
    if (display) display->root = nil;
    if (stereo) stereo->root = nil;
    // The peak holds live in the peak bars; the new ones carry them on.
    ZBStereoMeter* oldStereo = [stereo retain];
    [knobs removeAllObjects];
    [pills removeAllObjects];
    [cards removeAllObjects];
    [meters removeAllObjects];
    [readouts removeAllObjects];
    [display release];
    display = nil;
    [stereo release];
    stereo = nil;
    [presetBox release];
    presetBox = nil;
    [self build];
    if (oldStereo) {
        std::memcpy(stereo->lvl, oldStereo->lvl, sizeof stereo->lvl);
        std::memcpy(stereo->hold, oldStereo->hold, sizeof stereo->hold);
        std::memcpy(stereo->holdT, oldStereo->holdT, sizeof stereo->holdT);
        stereo->lastT = oldStereo->lastT;
        [oldStereo release];
    }
    presetBox->modified = [self isModified];
    [self setNeedsDisplay:YES];
    [self release];
}

- (void)refreshDependents {
    for (ZBCard* c in cards) {
        const BOOL off = !(val[c->onParam] >= 0.5f);
        for (NSView* v in [c subviews]) {
            BOOL* dim = nullptr;
            if ([v isKindOfClass:[ZBKnob class]]) dim = &((ZBKnob*)v)->dimmed;
            if ([v isKindOfClass:[ZBMeter class]]) dim = &((ZBMeter*)v)->dimmed;
            if ([v isKindOfClass:[ZBReadout class]]) dim = &((ZBReadout*)v)->dimmed;
            if (dim && *dim != off) {
                *dim = off;
                [v setNeedsDisplay:YES];
            }
        }
        [c setNeedsDisplay:YES];
    }
    [display refresh];
}

- (void)tick:(NSTimer*)t {
    (void)t;
    if (![self window]) return;
    [self retain];
    [self readState];
    for (ZBKnob* k in knobs) {
        const float n = [self norm:k->param];
        if (std::fabs(n - k->drawnNorm) > 0.0001f || k->tracking) [k setNeedsDisplay:YES];
    }
    BOOL pillChanged = NO;
    for (ZBPill* p in pills)
        if ([p isOn] != p->drawnOn) {
            [p setNeedsDisplay:YES];
            pillChanged = YES;
        }
    if (pillChanged) [self refreshDependents];
    for (NSArray* pair in meters) {
        ZBMeter* m = [pair objectAtIndex:0];
        ZBSourceBox* s = [pair objectAtIndex:1];
        const float v = s->block();
        if (std::fabs(v - m->value) > 0.05f) {
            m->value = v;
            [m setNeedsDisplay:YES];
        }
    }
    for (ZBReadout* r in readouts) {
        if (!r->text || ![r->text() isEqualToString:r->drawnText ? r->drawnText : @""])
            [r setNeedsDisplay:YES];
    }
    [display refresh];
    [stereo update];
    const BOOL mod = [self isModified];
    if (mod != presetBox->modified) {
        presetBox->modified = mod;
        [presetBox setNeedsDisplay:YES];
    }
    // Automatic save. Host automation moves values without an edit, so a save due only to changed
    // values also keeps its distance from the previous automatic save.
    const double now = CFAbsoluteTimeGetCurrent();
    BOOL changed = NO;
    for (int id = 0; id < kZBRParams && !changed; ++id)
        if (!isMeterId(id) && val[id] != savedVals[id]) changed = YES;
    if ((dirtySave || changed) && now - lastChange > kSaveDelay &&
        (dirtySave || now - lastAutoSave > kSaveDelay)) {
        UInt32 one = 1;
        AudioUnitSetProperty(au, kZBEditorProperty_SaveState, kAudioUnitScope_Global, 0, &one, sizeof one);
        std::memcpy(savedVals, val, sizeof val);
        dirtySave = NO;
        lastAutoSave = now;
    }
    [self release];
}

// ---------------------------------------------------------------------------------------------------
// Drawing

- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    [ZBRgb(0x0E0F12, 1) set];
    NSRectFill([self bounds]);
    NSAttributedString* logo = ZBLogoString();
    [logo drawInRect:NSMakeRect(18, 17, 300, 28)];
    const CGFloat x2 = std::ceil([logo size].width) + 30;
    [@"MASTER CHAIN" drawInRect:NSMakeRect(x2, 21, 120, 12)
                 withAttributes:ZBTxt(ZBRgb(0xC8F542, 1), NO, 0, 8.5, 700, 1.6)];
    [@"by Quorvane" drawInRect:NSMakeRect(x2, 33, 120, 12)
                withAttributes:ZBTxt(ZBRgb(0x8B8F98, 1), NO, 0, 9, 500, 0.2)];
}

- (double)langButtonX {
    const double w0 = [ZBLogoString() size].width;
    const double w1 =
        [@"MASTER CHAIN" sizeWithAttributes:ZBTxt(ZBRgb(0xC8F542, 1), NO, 0, 8.5, 700, 1.6)].width;
    const double w2 = [@"by Quorvane" sizeWithAttributes:ZBTxt(ZBRgb(0x8B8F98, 1), NO, 0, 9, 500, 0.2)].width;
    const double x = std::ceil(w0) + 18 + 12 + std::ceil(std::fmax(w1, w2)) + 10;
    return std::fmin(x, 336.0);
}

@end

// ---------------------------------------------------------------------------------------------------

@implementation ZB_VIEW_FACTORY
- (unsigned)interfaceVersion {
    return 0;
}
- (NSString*)description {
    return @"ZB-Rillo";
}
- (NSView*)uiViewForAudioUnit:(AudioUnit)unit withSize:(NSSize)size {
    (void)size;
    return [[[ZBRoot alloc] initWithAU:unit] autorelease];
}
@end
