// The macOS build's compiler switches: blocks, the GNUstep runtime and manual retain/release.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <atomic>

static std::atomic<int> gDeallocs{0};

@interface ZBTracked : NSObject {
    int tag_;
}
- (id)initWithTag:(int)tag;
- (int)tag;
@end

@implementation ZBTracked
- (id)initWithTag:(int)tag {
    if ((self = [super init])) tag_ = tag;
    return self;
}
- (int)tag {
    return tag_;
}
- (void)dealloc {
    ++gDeallocs;
    [super dealloc];
}
@end

typedef int (^ZBAdder)(int);

// A heap block outlives the frame that made it; its __block variable moves to the heap with it
// and stays shared by every copy.
static ZBAdder makeCounter(ZBTracked* obj, ZBAdder* second) {
    __block int calls = 0;
    ZBAdder stackBlock = ^(int x) {
      ++calls;
      return x + [obj tag] + 1000 * calls;
    };
    ZBAdder heap = Block_copy(stackBlock);
    *second = Block_copy(stackBlock);
    return heap;
}

TEST(MacToolchain, CopiedBlockOutlivesItsFrame) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    const int before = gDeallocs.load();
    ZBTracked* obj = [[ZBTracked alloc] initWithTag:40];
    ZBAdder second = nil;
    ZBAdder add = makeCounter(obj, &second);
    // GCC's runtime gives the blocks runtime no retain hook: a copied block does not own the
    // objects it captured (Apple's does). Our code therefore keeps captured objects alive
    // through their owner and never relies on the block for it.
    EXPECT_EQ([obj retainCount], 1u);
    EXPECT_EQ(add(2), 1042);
    EXPECT_EQ(second(2), 2042); // both copies share the one heap counter
    EXPECT_EQ(add(-40), 3000);
    Block_release(add);
    EXPECT_EQ(second(0), 4040); // the other copy still works after one release
    Block_release(second);
    EXPECT_EQ(gDeallocs.load(), before);
    [obj release];
    EXPECT_EQ(gDeallocs.load(), before + 1); // manual retain/release: dealloc on the last release
    [pool release];
}

TEST(MacToolchain, BlockVariablesAndEnumeration) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    __block NSUInteger total = 0;
    __block NSUInteger stoppedAt = 0;
    NSArray* words = [NSArray arrayWithObjects:@"a", @"bb", @"ccc", @"dddd", nil];
    [words enumerateObjectsUsingBlock:^(id w, NSUInteger i, BOOL* stop) {
      total += [w length];
      stoppedAt = i;
      if (i == 2) *stop = YES;
    }];
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(stoppedAt, 2u);
    [pool release];
}

@interface ZBPoster : NSObject
- (void)post:(id)unused;
@end
@implementation ZBPoster
- (void)post:(id)unused {
    (void)unused;
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    [[NSNotificationCenter defaultCenter] postNotificationName:@"ZBToolchainPing" object:nil];
    [pool release];
}
@end

TEST(MacToolchain, ObserverBlockSeesPostFromAnotherThread) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    static std::atomic<int> seen;
    seen = 0;
    id token = [[NSNotificationCenter defaultCenter] addObserverForName:@"ZBToolchainPing"
                                                                 object:nil
                                                                  queue:nil
                                                             usingBlock:^(NSNotification* n) {
                                                               (void)n;
                                                               ++seen;
                                                             }];
    ZBPoster* poster = [[ZBPoster alloc] init];
    NSThread* t = [[NSThread alloc] initWithTarget:poster selector:@selector(post:) object:nil];
    [t start];
    for (int i = 0; i < 500 && seen.load() == 0; ++i)
        [NSThread sleepForTimeInterval:0.01];
    EXPECT_EQ(seen.load(), 1);
    [[NSNotificationCenter defaultCenter] removeObserver:token];
    [t release];
    [poster release];
    [pool release];
}
