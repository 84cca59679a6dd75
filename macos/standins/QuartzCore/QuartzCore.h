/* QuartzCore stand-in: the layer classes the editor's display uses, written from what that code
   expects. Nothing animates: every change shows at once. A layer tree given to a view with
   -setLayer: is drawn with AppKit by that view right after its own -drawRect: (backgrounds,
   gradients, shapes, bounds clipping, masks, flipped geometry), and any change in the tree marks
   the view for display (setting a property to the value it has is no change), so windows and
   -cacheDisplayInRect: show it. */
#ifndef ZB_STANDIN_QUARTZCORE_H
#define ZB_STANDIN_QUARTZCORE_H

#include <CoreGraphics/CoreGraphics.h>

#ifdef __OBJC__
#import <Foundation/Foundation.h>

@class NSView;

@interface CALayer : NSObject {
  @public
    CGRect _bounds;
    CGPoint _position, _anchorPoint;
    BOOL _hidden, _masksToBounds, _geometryFlipped;
    CGFloat _contentsScale;
    float _opacity;
    CGColorRef _backgroundColor;
    NSDictionary* _actions;
    CALayer* _mask;
    NSMutableArray* _sublayers;
    CALayer* _superlayer; // not retained
    CALayer* _maskOwner;  // not retained: the layer this one masks
    NSView* _hostView;    // not retained: the view this tree draws into (root layers only)
}
+ (instancetype)layer;
@property(nonatomic) CGRect frame;
@property(nonatomic) CGRect bounds;
@property(nonatomic) CGPoint position;
@property(nonatomic) CGPoint anchorPoint;
@property(nonatomic, getter=isHidden) BOOL hidden;
@property(nonatomic) BOOL masksToBounds;
@property(nonatomic, getter=isGeometryFlipped) BOOL geometryFlipped;
@property(nonatomic) CGFloat contentsScale;
@property(nonatomic) float opacity;
@property(nonatomic) CGColorRef backgroundColor;
@property(nonatomic, copy) NSDictionary* actions;
@property(nonatomic, retain) CALayer* mask;
@property(nonatomic, copy) NSArray* sublayers;
@property(nonatomic, readonly) CALayer* superlayer;
- (void)addSublayer:(CALayer*)layer;
- (void)insertSublayer:(CALayer*)layer atIndex:(unsigned)index;
- (void)removeFromSuperlayer;
- (void)setNeedsDisplay;
@end

typedef NSString* CAShapeLayerLineCap;
typedef NSString* CAShapeLayerLineJoin;
typedef NSString* CAShapeLayerFillRule;
extern NSString* const kCALineCapButt;
extern NSString* const kCALineCapRound;
extern NSString* const kCALineCapSquare;
extern NSString* const kCALineJoinMiter;
extern NSString* const kCALineJoinRound;
extern NSString* const kCALineJoinBevel;
extern NSString* const kCAFillRuleNonZero;
extern NSString* const kCAFillRuleEvenOdd;
extern NSString* const kCAGradientLayerAxial;

@interface CAShapeLayer : CALayer {
  @public
    CGPathRef _path;
    CGColorRef _fillColor, _strokeColor;
    CGFloat _lineWidth, _miterLimit;
    NSString *_lineCap, *_lineJoin, *_fillRule;
}
@property(nonatomic) CGPathRef path;
@property(nonatomic) CGColorRef fillColor;   // opaque black at first
@property(nonatomic) CGColorRef strokeColor; // none at first
@property(nonatomic) CGFloat lineWidth;      // 1 at first
@property(nonatomic) CGFloat miterLimit;
@property(nonatomic, copy) NSString* lineCap;
@property(nonatomic, copy) NSString* lineJoin;
@property(nonatomic, copy) NSString* fillRule;
@end

@interface CAGradientLayer : CALayer {
  @public
    NSArray *_colors, *_locations;
    CGPoint _startPoint, _endPoint;
    NSString* _type;
}
@property(nonatomic, copy) NSArray* colors; // CGColorRef objects
@property(nonatomic, copy) NSArray* locations;
@property(nonatomic) CGPoint startPoint; // (0.5, 0) at first
@property(nonatomic) CGPoint endPoint;   // (0.5, 1) at first
@property(nonatomic, copy) NSString* type;
@end

@interface CATransaction : NSObject
+ (void)begin;
+ (void)commit;
+ (void)flush;
+ (BOOL)disableActions;
+ (void)setDisableActions:(BOOL)flag;
+ (double)animationDuration;
+ (void)setAnimationDuration:(double)seconds;
@end

#ifdef GNUSTEP
// AppKit's layer hosting, which GNUstep's AppKit lacks.
#import <AppKit/NSView.h>
@interface NSView (CAStandInLayerHosting)
- (CALayer*)layer;
- (void)setLayer:(CALayer*)layer;
@end
#endif

#endif /* __OBJC__ */

#endif
