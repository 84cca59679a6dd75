// The live application's window: the delegate with the device bar above the editor, the user's settings in
// the user defaults, the reactions to devices coming and going and to rate changes, and the snapshot.
// Everything runs on the main thread.
#pragma once
#import <AppKit/AppKit.h>

#include <CoreAudio/CoreAudio.h>

// The 58-point bar above the editor; flipped, so its controls are placed from the top left.
@interface ZLBar : NSView
@end

@interface ZLApp : NSObject <NSApplicationDelegate, NSWindowDelegate> {
  @public
    NSWindow* win;
    NSPopUpButton* inDevPop;
    NSPopUpButton* outDevPop;
    NSPopUpButton* inPop;
    NSPopUpButton* outPop;
    NSPopUpButton* bufPop;
    NSButton* runBtn;
    NSButton* autoChk;
    NSTextField* status;
    NSTextField *inLbl, *outLbl, *bufLbl;
    NSArray *inDevs, *outDevs;
    NSTimer* timer;
    id activity;
    NSString* lastError;
    BOOL wantRun;
    NSMutableSet* watched;
    // The devices processing runs on or waits for: the UIDs (and the output's data source) and pairs of
    // the last successful start, or the chosen ones an automatic start waits for. nil when none.
    NSString *runInUID, *runOutUID;
    int runOutSrc, runInPair, runOutPair;
    NSView* editor;
    id selfBox; // what the blocks hold instead of the delegate
    id langObs;
    id quitWatch;          // reads the signal handler's pipe in every run loop mode
    unsigned statusColour; // 0xRRGGBB of the status text
}
- (void)languageChanged;
- (void)reloadDevices;
- (NSDictionary*)inDevice;
- (NSDictionary*)outDevice;
- (void)fillPairs;
- (void)saveSettings;
- (void)watchRate:(AudioObjectID)device;
- (void)start;
- (void)stop;
- (void)restartIfRunning;
- (void)devicesChanged;
- (void)deviceChanged:(id)sender;
- (void)settingChanged:(id)sender;
- (void)toggleRun:(id)sender;
- (void)autoChanged:(id)sender;
- (void)quitBySignal;
- (void)tick:(NSTimer*)t;
- (void)updateStatus;
@end

void buildMainMenu(void);

// The GUI path of the program: runs the application and returns its exit code.
int zlRunApplication(void);
