// The display area: the panel the spectrum and curves are drawn on.
#import "ZBEditorClasses.h"

@implementation ZBDisplay
- (BOOL)isFlipped {
    return YES;
}
- (void)refresh {
}
- (void)drawRect:(NSRect)dirty {
    (void)dirty;
    NSRect r = NSInsetRect([self bounds], 0.5, 0.5);
    [ZBRgb(0x111216, 1) set];
    [[NSBezierPath bezierPathWithRoundedRect:r xRadius:10 yRadius:10] fill];
    [ZBRgb(0x2C2E35, 1) set];
    [[NSBezierPath bezierPathWithRoundedRect:r xRadius:10 yRadius:10] stroke];
}
@end
