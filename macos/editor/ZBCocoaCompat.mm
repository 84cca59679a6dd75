#import "ZBCocoaCompat.h"

#ifdef GNUSTEP

@implementation NSFont (ZBCocoaCompat)
+ (NSFont*)systemFontOfSize:(CGFloat)size weight:(CGFloat)weight {
    return weight >= NSFontWeightSemibold ? [NSFont boldSystemFontOfSize:size]
                                          : [NSFont systemFontOfSize:size];
}
+ (NSFont*)monospacedDigitSystemFontOfSize:(CGFloat)size weight:(CGFloat)weight {
    return [self systemFontOfSize:size weight:weight];
}
@end

@implementation NSView (ZBCocoaCompat)
- (void)setWantsLayer:(BOOL)flag {
    (void)flag;
}
- (void)setLayerContentsRedrawPolicy:(NSInteger)policy {
    (void)policy;
}
@end

@implementation NSEvent (ZBCocoaCompat)
- (BOOL)hasPreciseScrollingDeltas {
    return NO;
}
- (CGFloat)scrollingDeltaY {
    return [self deltaY];
}
@end

@implementation NSMenu (ZBCocoaCompat)
- (BOOL)popUpMenuPositioningItem:(NSMenuItem*)item atLocation:(NSPoint)location inView:(NSView*)view {
    [self popUpMenuPositionItem:item atLocation:location inView:view];
    return YES;
}
@end

#endif
