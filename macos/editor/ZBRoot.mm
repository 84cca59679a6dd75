// The editor's root view and the view factory hosts create it with: the traffic with the Audio Unit
// (parameter information, values, snapshot, bypass, save requests), the 30 Hz tick, and the building
// of the control views from the layout table.
#import "ZBEditorClasses.h"

#import "ZBCocoaCompat.h"
#import "ZBPalette.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <cstring>

#include "zb_display_math.h"
#include "zb_layout.h"
#include "zb_text.h"
#include "zb_value_text.h"

namespace {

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
    if (!(self = [super initWithFrame:NSMakeRect(0, 0, kZBEditorWidth, kZBEditorHeight)])) return nil;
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
        followSpectrum(spec, viz.bandDb);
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

namespace {

NSRect frameOf(const ZBLayoutRow& r) {
    const RectF f = zbLocalRect(r);
    return NSMakeRect(f.x, f.y, f.w, f.h);
}

NSString* textOf(int row) {
    return row >= 0 ? ZBT(row) : @"";
}

} // namespace

- (ZBCard*)card:(const ZBLayoutRow&)row {
    ZBCard* c = [[ZBCard alloc] initWithFrame:frameOf(row)];
    c->title = [ZBT(row.text) copy];
    c->number = [[NSString alloc] initWithUTF8String:row.number];
    c->onParam = row.param;
    c->root = self;
    [self addSubview:c];
    [cards addObject:c];
    [c release];
    [self pill:zbCardSwitch(row)];
    return c;
}

// The view a row's widget goes into: its card, or the root in the header.
- (NSView*)parentOf:(const ZBLayoutRow&)row {
    return row.card >= 0 ? (NSView*)[cards objectAtIndex:NSUInteger(row.card)] : (NSView*)self;
}

- (ZBKnob*)knob:(const ZBLayoutRow&)row {
    ZBKnob* k = [[ZBKnob alloc] initWithFrame:frameOf(row)];
    k->param = row.param;
    [k setLabel:ZBT(row.text)];
    k->compact = row.compact;
    k->root = self;
    [[self parentOf:row] addSubview:k];
    [knobs addObject:k];
    [k release];
    return k;
}

- (ZBPill*)pill:(const ZBLayoutRow&)row {
    ZBPill* p = [[ZBPill alloc] initWithFrame:frameOf(row)];
    p->param = row.param;
    [p setOnText:ZBT(row.text) offText:ZBT(row.offText)];
    p->selector = row.kind == ZBRowKind::Selector;
    p->selValue = row.selValue;
    p->root = self;
    [[self parentOf:row] addSubview:p];
    [pills addObject:p];
    [p release];
    if (row.tip >= 0) [p setToolTip:ZBT(row.tip)];
    return p;
}

- (ZBMeter*)meter:(const ZBLayoutRow&)row {
    ZBWeakBox* box = selfBox;
    // The sources read the root's copies while it lives.
    const ZBMeterSource src = row.source;
    ZBSourceBox* source = [ZBSourceBox
           with:^float(void) {
             ZBRoot* r = box->target;
             if (!r) return src.rest;
             return src.field ? r->viz.*(src.field) : r->val[src.param];
           }
        keeping:box];
    ZBMeter* m = [[ZBMeter alloc] initWithFrame:frameOf(row)];
    const int mode = row.mode;
    m->mode = mode;
    m->range = row.range;
    m->label = [ZBT(row.text) copy];
    // The saturation meter shows its harmonics in percent.
    if (src.param == ZBP_METER_SAT)
        m->text = Block_copy(^NSString*(float v) {
          return ZBStr(localizeDecimal(formatNumber("%.1f %%", v)));
        });
    else
        m->text = Block_copy(^NSString*(float v) {
          return ZBStr(meterDefaultText(mode, v));
        });
    m->value = source->block();
    [[self parentOf:row] addSubview:m];
    [meters addObject:[NSArray arrayWithObjects:m, source, nil]];
    [m release];
    return m;
}

- (ZBReadout*)readout:(const ZBLayoutRow&)row {
    ZBWeakBox* box = selfBox;
    ZBReadout* r = [[ZBReadout alloc] initWithFrame:frameOf(row)];
    r->label = [ZBT(row.text) copy];
    r->text = Block_copy(^NSString*(void) {
      ZBRoot* root = box->target;
      return root ? ZBStr(dbText(root->viz.trGainDb)) : @"";
    });
    r->color = Block_copy(^NSColor*(void) {
      ZBRoot* root = box->target;
      const float g = root ? root->viz.trGainDb : 0.0f;
      if (!(std::fabs(g) >= 0.5f)) return ZBRgb(zbpal::kTextWhite, 1);
      return g > 0 ? ZBRgb(zbpal::kLime, 1) : ZBRgb(zbpal::kOrange, 1);
    });
    r->keep = [box retain];
    [[self parentOf:row] addSubview:r];
    [readouts addObject:r];
    [r release];
    return r;
}

- (ZBButton*)button:(const ZBLayoutRow&)row {
    ZBWeakBox* box = selfBox;
    NSRect f = frameOf(row);
    NSString* title = row.glyph ? ZBStr(row.glyph) : textOf(row.text);
    if (row.role == ZBButtonRole::Language) {
        f.origin.x = [self langButtonX];
        title = ZBStr(kZBLangCode[zbLangColumn(zbLang())]);
    }
    ZBButton* b = [[ZBButton alloc] initWithFrame:f];
    b->title = [title copy];
    // The language menu opens below the button: the block finds it through a variable set once it
    // exists (the button owns the block, so it outlives every call).
    __block ZBButton* langRef = nil;
    switch (row.role) {
    case ZBButtonRole::Language:
        b->action = Block_copy(^{
          [(ZBRoot*)box->target showLanguageMenu:langRef];
        });
        break;
    case ZBButtonRole::PresetPrevious:
        b->action = Block_copy(^{
          [(ZBRoot*)box->target stepPreset:-1];
        });
        break;
    case ZBButtonRole::PresetNext:
        b->action = Block_copy(^{
          [(ZBRoot*)box->target stepPreset:+1];
        });
        break;
    case ZBButtonRole::Save:
        b->action = Block_copy(^{
          [(ZBRoot*)box->target savePresetDialog];
        });
        b->accent = YES;
        break;
    case ZBButtonRole::None:
        break;
    }
    b->keep = [selfBox retain];
    [self addSubview:b];
    [b release];
    langRef = b;
    if (row.tip >= 0) [b setToolTip:ZBT(row.tip)];
    return b;
}

- (void)build {
    ZBWeakBox* box = selfBox;
    for (const ZBLayoutRow& row : zbLayout()) {
        switch (row.kind) {
        case ZBRowKind::Display:
            display = [[ZBDisplay alloc] initWithFrame:frameOf(row)];
            display->root = self;
            [self addSubview:display];
            break;
        case ZBRowKind::Peaks:
            stereo = [[ZBStereoMeter alloc] initWithFrame:frameOf(row)];
            stereo->root = self;
            [self addSubview:stereo];
            break;
        case ZBRowKind::PresetBox:
            presetBox = [[ZBPresetBox alloc] initWithFrame:frameOf(row)];
            presetBox->name = [currentName copy];
            presetBox->asTyped = currentIsUser;
            presetBox->action = Block_copy(^(ZBPresetBox* b) {
              [(ZBRoot*)box->target showPresetMenu:b];
            });
            presetBox->keep = [box retain];
            [self addSubview:presetBox];
            break;
        case ZBRowKind::Button:
            [self button:row];
            break;
        case ZBRowKind::Card:
            [self card:row];
            break;
        case ZBRowKind::Knob:
            [self knob:row];
            break;
        case ZBRowKind::Pill:
        case ZBRowKind::Selector:
            [self pill:row];
            break;
        case ZBRowKind::Meter:
            [self meter:row];
            break;
        case ZBRowKind::Readout:
            [self readout:row];
            break;
        }
    }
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
    [ZBRgb(zbpal::kBg, 1) set];
    NSRectFill([self bounds]);
    NSAttributedString* logo = ZBLogoString();
    [logo drawInRect:NSMakeRect(18, 17, 300, 28)];
    const CGFloat x2 = std::ceil([logo size].width) + 30;
    [@"MASTER CHAIN" drawInRect:NSMakeRect(x2, 21, 120, 12)
                 withAttributes:ZBTxt(ZBRgb(zbpal::kLime, 1), NO, 0, 8.5, 700, 1.6)];
    [@"by Quorvane" drawInRect:NSMakeRect(x2, 33, 120, 12)
                withAttributes:ZBTxt(ZBRgb(zbpal::kLabelGrey, 1), NO, 0, 9, 500, 0.2)];
}

- (double)langButtonX {
    const double w0 = [ZBLogoString() size].width;
    const double w1 =
        [@"MASTER CHAIN" sizeWithAttributes:ZBTxt(ZBRgb(zbpal::kLime, 1), NO, 0, 8.5, 700, 1.6)].width;
    const double w2 =
        [@"by Quorvane" sizeWithAttributes:ZBTxt(ZBRgb(zbpal::kLabelGrey, 1), NO, 0, 9, 500, 0.2)].width;
    const double x = std::ceil(w0) + 18 + 12 + std::ceil(std::fmax(w1, w2)) + 10;
    return std::fmin(x, double(kZBLangButtonMaxX));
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
