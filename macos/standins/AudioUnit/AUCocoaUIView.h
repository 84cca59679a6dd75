// The protocol of an Audio Unit's Cocoa view factory, as hosts call it.
#pragma once
#import <Foundation/Foundation.h>
@class NSView;
#include <AudioToolbox/AUComponent.h>

@protocol AUCocoaUIBase
- (unsigned)interfaceVersion;
- (NSView*)uiViewForAudioUnit:(AudioUnit)inAudioUnit withSize:(NSSize)inPreferredSize;
@end
