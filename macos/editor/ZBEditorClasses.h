// The Cocoa editor's classes. Their names come from one prefix, so that every bundle that compiles
// these sources into one process (Audio Unit, VST3) carries classes of its own.
#pragma once
#import <AppKit/AppKit.h>
#include <AudioToolbox/AudioToolbox.h>
#import <AudioUnit/AUCocoaUIView.h>
#include <CoreFoundation/CoreFoundation.h>
#import <QuartzCore/QuartzCore.h>
#include <dispatch/dispatch.h>

#include <Block.h>

#include <string>

#include "zbc.h"

#ifndef ZB_OBJC_PREFIX
#define ZB_OBJC_PREFIX VMZBR1
#endif
#define ZB_CAT2(a, b) a##b
#define ZB_CAT(a, b) ZB_CAT2(a, b)
#define ZB_CLASS(name) ZB_CAT(ZB_OBJC_PREFIX, name)

#define ZBRoot ZB_CLASS(Root)
#define ZBKnob ZB_CLASS(Knob)
#define ZBPill ZB_CLASS(Pill)
#define ZBMeter ZB_CLASS(Meter)
#define ZBStereoMeter ZB_CLASS(StereoMeter)
#define ZBReadout ZB_CLASS(Readout)
#define ZBCard ZB_CLASS(Card)
#define ZBButton ZB_CLASS(Button)
#define ZBPresetBox ZB_CLASS(PresetBox)
#define ZBDisplay ZB_CLASS(Display)
#define ZBDispHeader ZB_CLASS(DispHeader)
#define ZBWeakBox ZB_CLASS(WeakBox)
#define ZBSourceBox ZB_CLASS(SourceBox)

#ifndef ZB_VIEW_FACTORY
#define ZB_VIEW_FACTORY VMZBRilloViewFactory_v1
#endif

// The unit's own properties the editor uses.
enum : AudioUnitPropertyID {
    kZBEditorProperty_Viz = 64000,
    kZBEditorProperty_SaveState = 64001,
};

constexpr int kZBRParams = ZBP_COUNT;

// Parameter units the editor quantises by (Apple's values).
enum : UInt32 { kZBUnitIndexed = 1, kZBUnitBoolean = 2 };

typedef struct ZBRInfo {
    float min, max, def;
    BOOL isLog;
    UInt32 unit;
} ZBRInfo;

typedef float (^ZBRSource)(void);
typedef NSString* (^ZBRMeterText)(float);
typedef NSString* (^ZBRText)(void);
typedef NSColor* (^ZBRColor)(void);
typedef void (^ZBRAction)(void);

@class ZBRoot;
@class ZBPresetBox;
typedef void (^ZBRBoxAction)(ZBPresetBox*);

// A weak reference blocks can hold: the owner clears `target` when it goes away, so a block that
// runs later finds nil instead of a freed object.
@interface ZBWeakBox : NSObject {
  @public
    id target;
}
@end

// A meter's source block as an object (blocks are kept with Block_copy, not as objects).
@interface ZBSourceBox : NSObject {
  @public
    ZBRSource block;
    id keep; // retained: what the block captured (GNUstep's block copies retain nothing)
}
+ (ZBSourceBox*)with:(ZBRSource)b keeping:(id)k;
@end

@interface ZBKnob : NSView {
  @public
    ZBRoot* root; // not retained; the root clears it
    int param;
    NSString* label;
    BOOL dimmed, tracking, compact;
    float drawnNorm;
    double startY;
    float startNorm;
}
- (void)setLabel:(NSString*)s;
- (BOOL)isBipolar;
@end

@interface ZBPill : NSView {
  @public
    ZBRoot* root;
    int param;
    NSString *onText, *offText;
    BOOL drawnOn, selector;
    float selValue;
}
- (void)setOnText:(NSString*)on offText:(NSString*)off;
- (BOOL)isOn;
@end

@interface ZBMeter : NSView {
  @public
    int mode;
    float range, value;
    NSString* label;
    ZBRMeterText text;
    BOOL dimmed;
}
@end

@interface ZBStereoMeter : NSView {
  @public
    ZBRoot* root;
    float lvl[4], hold[4], drawnL[4], drawnH[4];
    double holdT[4];
    double lastT;
}
- (void)update;
@end

@interface ZBReadout : NSView {
  @public
    NSString* label;
    ZBRText text;
    ZBRColor color;
    BOOL dimmed;
    NSString* drawnText;
    id keep; // retained: what the blocks captured
}
@end

@interface ZBCard : NSView {
  @public
    NSString *title, *number;
    int onParam;
    ZBRoot* root;
}
@end

@interface ZBButton : NSView {
  @public
    NSString* title;
    ZBRAction action;
    BOOL accent, down;
    id keep; // retained: what the action captured
}
@end

@interface ZBPresetBox : NSView {
  @public
    NSString* name;
    BOOL asTyped; // a user's name, shown untranslated even when it is a factory key
    BOOL modified;
    ZBRBoxAction action;
    id keep; // retained: what the action captured
}
@end

// The display's header line: legend, state text and data dot; drawn again only when they change.
@interface ZBDispHeader : NSView {
  @public
    NSString *rTxt, *tTxt, *state, *drawnKey;
    BOOL bcOn, blinkOn;
}
- (NSString*)rTxt;
- (void)setRTxt:(NSString*)s;
- (NSString*)tTxt;
- (void)setTTxt:(NSString*)s;
- (NSString*)state;
- (void)setState:(NSString*)s;
- (NSString*)drawnKey;
- (void)setDrawnKey:(NSString*)s;
- (BOOL)bcOn;
- (void)setBcOn:(BOOL)on;
- (BOOL)blinkOn;
- (void)setBlinkOn:(BOOL)on;
@end

// The spectrum and EQ-curve display: the still parts drawn by the view, the moving ones in layers.
@interface ZBDisplay : NSView {
  @public
    double tabA2[261][64], tabX[261][64];
    float tabFc0, tabQ0, tabFcN;
    NSView* plotHost;
    ZBDispHeader* header;
    CALayer *limLo, *limHi, *bcLine, *zeroLine;
    CAGradientLayer *bcGrad, *specGrad, *recGrad, *tamGrad;
    CAShapeLayer *specMask, *recMask, *tamMask, *specLine, *recLine, *tamLine, *halo, *curveLine;
    ZBRoot* root; // not retained; the root clears it
    double recMax, tamMin;
}
- (NSRect)plotRect;
- (NSRect)clipRect;
- (void)prepareTable;
- (void)bells:(const float*)gains into:(double*)out;
- (void)refresh;
- (ZBRoot*)root;
- (void)setRoot:(ZBRoot*)r;
- (double)recMax;
- (void)setRecMax:(double)v;
- (double)tamMin;
- (void)setTamMin:(double)v;
@end

// A smooth path through the points (closed: down to baseY and back along it from x1 to x0); the
// caller releases it. fitGradient fits a gradient layer and its mask to a path.
CGMutablePathRef smoothCGPath(const CGPoint* pts, int count, BOOL closed, CGFloat baseY, CGFloat x0,
                              CGFloat x1);
void fitGradient(CAGradientLayer* grad, CAShapeLayer* mask, CGPathRef path);

@interface ZBRoot : NSView {
  @public
    AudioUnit au;
    ZBRInfo info[kZBRParams];
    float val[kZBRParams];
    ZbcViz viz;
    BOOL haveViz;
    UInt32 bypass;
    float spec[ZBC_VIZ_BANDS];
    NSTimer* timer;
    id closeObs;
    NSMutableArray *knobs, *pills, *cards, *meters, *readouts;
    ZBDisplay* display;
    ZBStereoMeter* stereo;
    ZBPresetBox* presetBox;
    NSString* currentName;
    BOOL currentIsUser; // the user's preset of that name, also when it is a factory key
    float savedVals[kZBRParams];
    double lastChange;
    double lastAutoSave;
    BOOL dirtySave;
    NSArray* modVals;
    NSString* modValsName;
    BOOL modValsUser;
    double modValsTime;
    id langObs;
    ZBWeakBox* selfBox; // what the blocks of this view hold instead of the view
}
- (id)initWithAU:(AudioUnit)unit;
- (void)readState;
- (float)normOf:(float)v param:(int)p;
- (float)norm:(int)p;
- (float)valueForNorm:(float)n param:(int)p;
- (void)setParam:(int)p value:(float)v;
- (void)toggleBypass;
- (void)stopTimer;
- (void)build;
- (void)rebuild;
- (void)refreshDependents;
- (void)tick:(NSTimer*)t;
- (NSString*)format:(int)p value:(float)v;
- (double)langButtonX;
@end

@interface ZBRoot (Presets)
- (NSMutableArray*)basisValues;
- (NSArray*)factoryPresets;
- (NSArray*)allPresets;
- (NSArray*)upgradeValues:(NSArray*)values;
- (NSArray*)valuesForPreset:(NSString*)name;
- (NSArray*)valuesForPreset:(NSString*)name user:(BOOL)user;
- (void)applyPreset:(NSString*)name;
- (void)applyPreset:(NSString*)name user:(BOOL)user;
- (BOOL)isModified;
- (void)stepPreset:(int)dir;
- (void)choosePreset:(id)sender;
- (NSString*)presetDisplay:(NSString*)name;
- (void)showPresetMenu:(ZBPresetBox*)box;
- (void)savePresetDialog;
- (void)deletePreset:(id)sender;
@end

@interface ZBRoot (Language)
- (void)popUp:(NSMenu*)menu below:(NSView*)sender;
- (void)showLanguageMenu:(id)sender;
- (void)chooseLanguage:(id)sender;
@end

@interface ZB_VIEW_FACTORY : NSObject <AUCocoaUIBase>
- (unsigned)interfaceVersion;
- (NSString*)description;
- (NSView*)uiViewForAudioUnit:(AudioUnit)unit withSize:(NSSize)size;
@end

// The language of every text the editor shows, shared by the bundles of one process.
// C++ linkage, as every other part of the product declares them. Exported by each bundle and bound
// inside it (the bundles link symbolically).
#define ZB_LANG_API __attribute__((visibility("default")))
ZB_LANG_API int zbLang();
ZB_LANG_API void zbLangSet(int lang);
extern ZB_LANG_API NSString* const kZBLangChanged;
// The product's preferences domain (a CoreFoundation string: no bridging to NSString assumed).
#define ZB_PREFS_DOMAIN CFSTR("com.vmkq.zbvelmora")

// Text attributes (system font, weight 500..800, kern, alignment, clipping) and the fitted form.
NSDictionary* ZBTxt(NSColor* c, BOOL tabular, int align, CGFloat size, int weight, CGFloat kern);
NSDictionary* ZBFit(NSString* s, NSColor* c, BOOL tabular, int align, CGFloat size, int weight, CGFloat kern,
                    CGFloat maxWidth);
NSAttributedString* ZBLogoString(void);
NSColor* ZBRgb(unsigned hex, CGFloat alpha);
NSString* ZBStr(const std::string& s);
NSString* ZBT(int row);
