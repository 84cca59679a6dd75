// The Canvas logic against the recording backend: fitted text, its cache, arcs, path points and
// gradients, measured from the calls that reach the backend.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zb_canvas.h"

namespace {

// Runs Canvas with a RecordingCanvas as its backend, so that a test draws and then reads back the
// operations, rectangles, brushes and measure counts that arrived. Fixture joins the two and
// supplies the language through gLang, which fakeLang returns and each new Fixture sets back to 1.
// The text tests start from the fake metrics, where a text is as wide as its characters x (size x
// 0.5 + spacing). The path and arc tests take the geometry apart again: bezierAt evaluates a curve
// segment and angleOf turns a point back into degrees, to be compared with formulas worked out in
// the test itself.
const Col kWhite{1, 1, 1, 1};
const Col kRed{1, 0, 0, 1};
// Half transparent, so that the text and gradient tests can see whether alpha gets through to the
// backend.
const Col kBlue{0, 0, 1, 0.5f};

int gLang = 1;
int fakeLang() {
    return gLang;
}

// rec stands before canvas: members are destroyed in reverse order, so the recorder outlives the
// canvas that points to it.
struct Fixture {
    RecordingCanvas rec;
    Canvas canvas;
    Fixture() {
        gLang = 1;
        canvas.backend = &rec;
        canvas.language = fakeLang;
    }
};

// A segment doesn't know where it starts, so the caller passes the end of the one before. The
// weights add up to 1: t = 0 gives p0 and t = 1 gives s.to. The control points are read in any
// case, so it is meant for segments with bezier set.
PointF bezierAt(PointF p0, const PathSegment& s, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return PointF{static_cast<float>(a * p0.x + b * s.c1.x + c * s.c2.x + d * s.to.x),
                  static_cast<float>(a * p0.y + b * s.c1.y + c * s.c2.y + d * s.to.y)};
}

// Degrees counter-clockwise from the right, with 90 at the top: cy - p.y turns the downward y axis
// round. atan2 stays within -180..180, so a point drawn at 225 comes back as -135 and callers have
// to compare modulo 360.
double angleOf(PointF p, float cx, float cy) {
    return std::atan2(cy - p.y, p.x - cx) * 180.0 / M_PI;
}

} // namespace

// 10 characters at size 10, spacing 1 measure 10 x (10 x 0.5 + 1) = 60 with the fake metrics.
TEST(FitText, ShrinksInHalfStepsUntilItFits) {
    // drop is how far the text moves down, 0.6 for each point of size lost: from 10 to 9 it is
    // 0.6. measures counts the widths asked of the backend. fits is false where the size reached
    // its floor and the text is still too wide.
    struct Case {
        const char* what;
        float size, spacing, width;
        float drawnSize, drawnSpacing, drop;
        int measures;
        bool fits;
    };
    // A step takes 0.5 off the size and 0.25 off the spacing, which stops at 0. For width 54.9:
    // size 10 measures 60, 9.5 with 0.75 measures 55, 9 with 0.5 measures 50 and fits after 3
    // measurements. Shrinking goes on while the size is above 6.5, so 6.6 still takes a step and
    // ends at 6.1, and the size reached by a last step to 6.5 or below is drawn without being
    // measured.
    const Case cases[] = {
        {"fits exactly at its size", 10, 1, 60, 10, 1, 0, 1, true},
        {"one step too wide", 10, 1, 59.9f, 9.5f, 0.75f, 0.3f, 2, true},
        {"two steps", 10, 1, 54.9f, 9.0f, 0.5f, 0.6f, 3, true},
        {"never fits: drawn at 6.5, spacing held at 0", 10, 1, 1, 6.5f, 0, 2.1f, 7, false},
        {"spacing 0.5 -> 0.25 -> 0 -> 0", 8, 0.5f, 1, 6.5f, 0, 0.9f, 3, false},
        {"6.5 is never shrunk", 6.5f, 1, 1, 6.5f, 1, 0, 0, false},
        {"below 6.5 is never shrunk", 6, 1, 1, 6, 1, 0, 0, false},
        {"6.6 shrinks once to 6.1", 6.6f, 0, 1, 6.1f, 0, 0.3f, 1, false},
        {"negative spacing kept while it fits", 10, -0.5f, 45, 10, -0.5f, 0, 1, true},
        {"negative spacing becomes 0 on the first step", 10, -0.5f, 44, 8.5f, 0, 0.9f, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new canvas for each case: the cache starts empty and measureCount starts afresh, so
        // c.measures holds for this one call.
        Fixture f;
        f.canvas.drawTextFit("ABCDEFGHIJ", RectF{5, 20, c.width, 14}, c.size, 600, kRed, c.spacing, true, 1);
        ASSERT_EQ(f.rec.calls.size(), 1u);
        const RecordingCanvas::Call& t = f.rec.calls[0];
        EXPECT_EQ(t.op, DrawOp::Text);
        EXPECT_FLOAT_EQ(t.size, c.drawnSize);
        EXPECT_FLOAT_EQ(t.spacing, c.drawnSpacing);
        EXPECT_NEAR(t.rect.y, 20 + c.drop, 1e-5);
        EXPECT_FLOAT_EQ(t.rect.x, 5);
        EXPECT_FLOAT_EQ(t.rect.w, c.width);
        EXPECT_EQ(t.weight, 600);
        EXPECT_TRUE(t.tabular);
        EXPECT_EQ(t.align, 1);
        // Checked before the test's own measureText on the recorder below, so that this call can't
        // enter the count.
        EXPECT_EQ(f.rec.measureCount, c.measures);
        // What is drawn fits, or overflows only where the loop may not shrink further.
        const float drawnWidth = f.rec.measureText("ABCDEFGHIJ", t.size, 600, t.spacing, 1);
        if (c.fits) {
            // Equal widths count as fitting, as in the first case with 60 in 60.
            EXPECT_LE(drawnWidth, c.width);
        } else {
            EXPECT_GT(drawnWidth, c.width);
        }
    }
}

TEST(FitText, CachedPerTextSizeWeightWidthSpacingAndLanguage) {
    Fixture f;
    // At size 9 the nine characters measure 49.5, then 45, 40.5 and 36, so the text is shrunk
    // three times to 7.5 before it fits into 40.
    const RectF r{0, 0, 40, 12};
    f.canvas.drawTextFit("LOW BOOST", r, 9, 700, kWhite, 1, false, 0);
    const int first = f.rec.measureCount;
    // More than one measurement means the text did shrink, so the repeat below has a reduced size
    // and an offset to find in the cache.
    EXPECT_GT(first, 1);
    // Same key, other colour, alignment, tabular flag and position: no measuring.
    f.canvas.drawTextFit("LOW BOOST", RectF{100, 50, 40, 30}, 9, 700, kRed, 1, true, 2);
    EXPECT_EQ(f.rec.measureCount, first);
    ASSERT_EQ(f.rec.calls.size(), 2u);
    EXPECT_FLOAT_EQ(f.rec.calls[1].size, f.rec.calls[0].size);
    // The entry can't hold an absolute y: the same shift has to come out in a rectangle at y 50 as
    // in one at y 0.
    EXPECT_NEAR(f.rec.calls[1].rect.y - 50, f.rec.calls[0].rect.y, 1e-4);
    // Of the rectangle, the width alone belongs to the key. The second call had another x, y and
    // height and still found the first entry.
    EXPECT_EQ(f.canvas.fitCache.size(), 1u);
    // Each part of the key makes a new entry.
    f.canvas.drawTextFit("LOW BOOST", RectF{0, 0, 41, 12}, 9, 700, kWhite, 1, false, 0);
    f.canvas.drawTextFit("LOW BOOST", r, 9.5f, 700, kWhite, 1, false, 0);
    f.canvas.drawTextFit("LOW BOOST", r, 9, 600, kWhite, 1, false, 0);
    f.canvas.drawTextFit("LOW BOOST", r, 9, 700, kWhite, 0.8f, false, 0);
    f.canvas.drawTextFit("LOW BOOSTS", r, 9, 700, kWhite, 1, false, 0);
    // The canvas asks for the language while it draws, so changing the global is enough to miss
    // the cache with otherwise equal arguments.
    gLang = 3;
    f.canvas.drawTextFit("LOW BOOST", r, 9, 700, kWhite, 1, false, 0);
    // The first entry and one each for width, size, weight, spacing, text and language.
    EXPECT_EQ(f.canvas.fitCache.size(), 7u);
    EXPECT_EQ(f.rec.calls.back().lang, 3);
    // Unbinding the device keeps the fitted sizes.
    f.canvas.releaseResources();
    EXPECT_EQ(f.rec.releaseCount, 1);
    EXPECT_EQ(f.canvas.fitCache.size(), 7u);
}

TEST(FitText, CacheIsEmptiedWhenFull) {
    Fixture f;
    for (int i = 0; i < 2000; ++i)
        f.canvas.drawTextFit("t" + std::to_string(i), RectF{0, 0, 100, 12}, 8, 500, kWhite, 0, false, 0);
    EXPECT_EQ(f.canvas.fitCache.size(), 2000u);
    f.canvas.drawTextFit("t2000", RectF{0, 0, 100, 12}, 8, 500, kWhite, 0, false, 0);
    // The limit is tested before an entry is added and lets 2000 pass, so the map grows to 2001.
    EXPECT_EQ(f.canvas.fitCache.size(), 2001u);
    // A cached text does not count as new.
    f.canvas.drawTextFit("t7", RectF{0, 0, 100, 12}, 8, 500, kWhite, 0, false, 0);
    EXPECT_EQ(f.canvas.fitCache.size(), 2001u);
    f.canvas.drawTextFit("t2001", RectF{0, 0, 100, 12}, 8, 500, kWhite, 0, false, 0);
    // A new text that finds 2001 entries empties the map first and is stored after that, which is
    // why it is the one entry left.
    EXPECT_EQ(f.canvas.fitCache.size(), 1u);
    EXPECT_EQ(f.canvas.fitCache.count(fitKey("t2001", 8, 500, 100, 0, 1)), 1u);
}

TEST(FitText, EmptyTextDrawsAndCachesNothing) {
    Fixture f;
    f.canvas.drawTextFit("", RectF{0, 0, 10, 10}, 10, 500, kWhite, 0, false, 0);
    f.canvas.drawText("", RectF{0, 0, 10, 10}, 10, 500, kWhite, 0, false, 0);
    // The spacing of 3 must not give an empty text a width, and the 0 comes without asking the
    // backend, as measureCount shows below.
    EXPECT_FLOAT_EQ(f.canvas.measureText("", 10, 500, 3), 0);
    EXPECT_TRUE(f.rec.calls.empty());
    EXPECT_TRUE(f.canvas.fitCache.empty());
    EXPECT_EQ(f.rec.measureCount, 0);
}

TEST(FitText, KeysAsStored) {
    // Size and width are written with one decimal and spacing with two, so 123.46 becomes 123.5.
    // Widths that round to the same tenth, such as 123.46 and 123.52, share one fitted size.
    EXPECT_EQ(fitKey("Hi", 9.5f, 700, 123.46f, 0.8f, 3), "Hi|9.5|700|123.5|0.80|3");
    EXPECT_EQ(fitKey("中文", 11, 700, 56, 0, 0), "中文|11.0|700|56.0|0.00|0");
    struct Case {
        float size;
        int weight, align, lang, key;
    };
    // The key is lang + 8 x align + 80 x weight + 800000 x the size in tenths. The first case is 3
    // + 8 + 40000 + 80000000. Tenths are cut off, not rounded: 8.55 counts as 85 and so has the
    // same key as 8.5. Keys stay distinct while lang is below 8, align below 10 and weight below
    // 10000.
    const Case cases[] = {
        {10, 500, 1, 3, 3 + 8 + 40000 + 80000000},
        {8.55f, 600, 0, 0, 48000 + 800000 * 85},
        {6.5f, 800, 2, 1, 1 + 16 + 64000 + 800000 * 65},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textFormatKey(c.size, c.weight, c.align, c.lang), c.key);
}

TEST(Text, DrawAndMeasureGoToTheBackendUnchanged) {
    Fixture f;
    // Differs from the 1 that Fixture sets, so the 0 checked below must have come through the
    // language function.
    gLang = 0;
    f.canvas.drawText("Über", RectF{1, 2, 3, 4}, 12.5f, 800, kBlue, 2.4f, false, 2);
    ASSERT_EQ(f.rec.calls.size(), 1u);
    const auto& t = f.rec.calls[0];
    EXPECT_EQ(t.text, "Über");
    EXPECT_EQ(t.rect.x, 1);
    EXPECT_EQ(t.rect.y, 2);
    EXPECT_EQ(t.rect.w, 3);
    EXPECT_EQ(t.color.a, 0.5f);
    EXPECT_EQ(t.lang, 0);
    // 4 code points x (12.5 x 0.5 + 2.4)
    EXPECT_FLOAT_EQ(f.canvas.measureText("Über", 12.5f, 800, 2.4f), 4 * (6.25f + 2.4f));
    // No backend is assigned here: drawing must do nothing and measuring must return 0.
    Canvas unbound;
    unbound.drawTextFit("x", RectF{0, 0, 1, 1}, 10, 500, kWhite, 0, false, 0);
    EXPECT_EQ(unbound.measureText("abc", 10, 500, 0), 0);
}

TEST(Arc, SegmentsFollowTheSweep) {
    struct Case {
        float from, to;
        int segments;
    };
    // The count is the whole number of 4 degree steps in the sweep plus one, and at least 2. The
    // sweep of 270 gives 67 + 1 = 68, 7.9 gives 1 + 1 = 2 and 8 gives 2 + 1 = 3. The direction
    // doesn't matter, and an empty sweep still gets two segments.
    const Case cases[] = {{225, -45, 68}, {0, 0, 2},  {90, 90, 2},    {0, 4, 2},    {0, 7.9f, 2},
                          {0, 8, 3},      {0, 12, 4}, {-45, 225, 68}, {0, 360, 91}, {10, 9.5f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SCOPED_TRACE(c.to);
        Fixture f;
        f.canvas.drawArc(100, 50, 20, c.from, c.to, kRed, 3);
        ASSERT_EQ(f.rec.calls.size(), 1u);
        const auto& k = f.rec.calls[0];
        EXPECT_EQ(k.op, DrawOp::StrokeGeometry);
        EXPECT_EQ(k.stroke, Stroke::Round);
        EXPECT_EQ(k.width, 3);
        EXPECT_FALSE(k.geometry.filled);
        // Open even for the full circle, where the last point merely falls on the first.
        EXPECT_FALSE(k.geometry.closed);
        ASSERT_EQ(static_cast<int>(k.geometry.segments.size()), c.segments);
        std::vector<PointF> pts{k.geometry.start};
        for (const auto& s : k.geometry.segments) {
            EXPECT_FALSE(s.bezier);
            pts.push_back(s.to);
        }
        // Every point on the circle; ends at the given angles; equal steps.
        const double step = (static_cast<double>(c.to) - c.from) / c.segments;
        for (size_t i = 0; i < pts.size(); ++i) {
            EXPECT_NEAR(std::hypot(pts[i].x - 100, pts[i].y - 50), 20, 1e-4);
            const double want = c.from + step * static_cast<double>(i);
            // Adding 720 keeps the argument of fmod positive. For a wanted 225 the measured -135
            // gives -360 + 720 = 360, which becomes 0. A result just below 360 is a tiny negative
            // error, and the next line makes it one.
            double diff = std::fmod(angleOf(pts[i], 100, 50) - want + 720.0, 360.0);
            if (diff > 180) diff -= 360;
            EXPECT_NEAR(diff, 0, 1e-3) << i;
        }
    }
}

TEST(Arc, KnobTrackRunsOverTheTop) {
    const std::vector<PointF> p = arcPoints(100, 50, 20, 225, -45);
    ASSERT_EQ(p.size(), 69u);
    // Lower left, the top, lower right (y grows downwards).
    EXPECT_NEAR(p.front().x, 100 - 20 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(p.front().y, 50 + 20 / std::sqrt(2.0), 1e-4);
    // Point 34 is halfway through the 68 steps: 225 - 34 x 270 / 68 = 90 degrees, straight up, at
    // y = 50 - 20 = 30.
    EXPECT_NEAR(p[34].x, 100, 1e-4);
    EXPECT_NEAR(p[34].y, 30, 1e-4);
    EXPECT_NEAR(p.back().x, 100 + 20 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(p.back().y, 50 + 20 / std::sqrt(2.0), 1e-4);
    for (const PointF& q : p)
        EXPECT_LE(q.y, 50 + 20 / std::sqrt(2.0) + 1e-4); // nothing of the bottom quarter
}

TEST(Path, SmoothTwoPointsHaveControlPointsOneSixthAlongTheChord) {
    // The chord is (60, -30) and a sixth of it (10, -5), hence control points at (20, 35) and (60,
    // 15).
    const PointF pts[2] = {{10, 40}, {70, 10}};
    const PathGeometry g = buildPathGeometry(pts, 2, true, false, 0, 0, 0, false);
    ASSERT_TRUE(g.valid);
    EXPECT_FALSE(g.filled);
    EXPECT_FALSE(g.closed);
    ASSERT_EQ(g.segments.size(), 1u);
    const PathSegment& s = g.segments[0];
    EXPECT_TRUE(s.bezier);
    EXPECT_FLOAT_EQ(s.c1.x, 20);
    EXPECT_FLOAT_EQ(s.c1.y, 35);
    EXPECT_FLOAT_EQ(s.c2.x, 60);
    EXPECT_FLOAT_EQ(s.c2.y, 15);
    EXPECT_FLOAT_EQ(s.to.x, 70);
    EXPECT_FLOAT_EQ(s.to.y, 10);
}

TEST(Path, TooFewPointsGiveNothing) {
    Fixture f;
    const PointF one[1] = {{1, 2}};
    for (bool smooth : {false, true}) {
        EXPECT_FALSE(buildPathGeometry(one, 1, smooth, true, 0, 0, 10, false));
        EXPECT_FALSE(buildPathGeometry(nullptr, 0, smooth, false, 0, 0, 10, false));
    }
    // Such a result may be handed on to the drawing calls without a check: stroke, fill and
    // gradient fill all skip it.
    const PathGeometry none = buildPathGeometry(one, 1, true, false, 0, 0, 0, false);
    f.canvas.drawGeometry(none, kRed, 1);
    f.canvas.fillGeometry(none, kRed);
    fillPathGradient(f.canvas, none, kRed, kBlue);
    EXPECT_TRUE(f.rec.calls.empty());
}

// The smooth path is the uniform Catmull-Rom spline through the points with the end points repeated.
TEST(Path, SmoothPathIsCatmullRomThroughEveryPoint) {
    std::vector<PointF> pts;
    // The x steps alternate between 33 and 27, so the spline has to be right in x as well and not
    // just in y.
    for (int i = 0; i < 9; ++i)
        pts.push_back(PointF{30.0f * i + 3.0f * (i % 2), 100 - 40 * std::sin(i * 0.7f)});
    const PathGeometry g = buildPathGeometry(pts, true, false, 0, 0, 0, false);
    ASSERT_EQ(g.segments.size(), 8u);
    const int n = 8;
    PointF from = g.start;
    for (int i = 0; i < n; ++i) {
        const PathSegment& s = g.segments[static_cast<size_t>(i)];
        ASSERT_TRUE(s.bezier);
        EXPECT_FLOAT_EQ(s.to.x, pts[static_cast<size_t>(i) + 1].x);
        // Past either end the index is clamped, which repeats the first or last point as the
        // missing neighbour.
        const PointF& p0 = pts[static_cast<size_t>(std::max(i - 1, 0))];
        const PointF& p1 = pts[static_cast<size_t>(i)];
        const PointF& p2 = pts[static_cast<size_t>(i) + 1];
        const PointF& p3 = pts[static_cast<size_t>(std::min(i + 2, n))];
        for (double t : {0.25, 0.5, 0.8}) {
            const PointF b = bezierAt(from, s, t);
            // The Catmull-Rom polynomial for one coordinate: t = 0 gives a1, t = 1 gives a2, and
            // a0 and a3 shape the tangents alone.
            auto cr = [&](double a0, double a1, double a2, double a3) {
                return 0.5 * (2 * a1 + (-a0 + a2) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t * t +
                              (-a0 + 3 * a1 - 3 * a2 + a3) * t * t * t);
            };
            EXPECT_NEAR(b.x, cr(p0.x, p1.x, p2.x, p3.x), 1e-3);
            EXPECT_NEAR(b.y, cr(p0.y, p1.y, p2.y, p3.y), 1e-3);
        }
        // No kink at the joint: the tangents on both sides agree.
        if (i + 1 < n) {
            const PathSegment& next = g.segments[static_cast<size_t>(i) + 1];
            EXPECT_NEAR(s.to.x - s.c2.x, next.c1.x - s.to.x, 1e-4);
            EXPECT_NEAR(s.to.y - s.c2.y, next.c1.y - s.to.y, 1e-4);
        }
        from = s.to;
    }
}

TEST(Path, ClosedFiguresReturnAlongTheBase) {
    const PointF pts[3] = {{60, 10}, {100, 30}, {140, 5}};
    struct Case {
        bool closeAtEnds;
        float right, left;
    };
    for (const Case& c : {Case{true, 140, 60}, Case{false, 300, 20}}) {
        for (bool smooth : {false, true}) {
            // After the smooth flag come filled, the base y of 181, the left and right x of 20 and
            // 300, and closeAtEnds. Three points make two curve segments. The fill adds a straight
            // one to the right end of the base and one to its left end, and the closed flag leads
            // back to the start.
            const PathGeometry g = buildPathGeometry(pts, 3, smooth, true, 181, 20, 300, c.closeAtEnds);
            ASSERT_EQ(g.segments.size(), 4u);
            EXPECT_TRUE(g.filled);
            EXPECT_TRUE(g.closed);
            EXPECT_EQ(g.segments[0].bezier, smooth);
            EXPECT_FALSE(g.segments[2].bezier);
            EXPECT_FALSE(g.segments[3].bezier);
            EXPECT_FLOAT_EQ(g.segments[2].to.x, c.right);
            EXPECT_FLOAT_EQ(g.segments[2].to.y, 181);
            EXPECT_FLOAT_EQ(g.segments[3].to.x, c.left);
            EXPECT_FLOAT_EQ(g.segments[3].to.y, 181);
        }
    }
    // Without a fill the base and closeAtEnds have no effect.
    const PathGeometry open = buildPathGeometry(pts, 3, false, false, 181, 20, 300, true);
    EXPECT_EQ(open.segments.size(), 2u);
    EXPECT_FALSE(open.filled);
    EXPECT_FALSE(open.closed);
}

// The gradient of a filled path spans the curve itself, overshoot between the points included.
TEST(Path, GradientFillSpansTheTightBounds) {
    Fixture f;
    const PointF pts[4] = {{0, 50}, {10, 10}, {20, 60}, {30, 20}};
    const PathGeometry g = buildPathGeometry(pts, 4, true, false, 0, 0, 0, false);
    double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
    PointF from = g.start;
    for (const auto& s : g.segments) {
        // Dense sampling gives the extent without relying on the calculation in pathBounds.
        for (int k = 0; k <= 20000; ++k) {
            const PointF p = bezierAt(from, s, k / 20000.0);
            top = std::min(top, static_cast<double>(p.y));
            bottom = std::max(bottom, static_cast<double>(p.y));
            left = std::min(left, static_cast<double>(p.x));
            right = std::max(right, static_cast<double>(p.x));
        }
        from = s.to;
    }
    // The control points reach up to 8.33 and down to 61.67, beyond the given points at 10 and 60,
    // and the curve lies between the two. Bounds from either set of points would miss the sampled
    // values.
    EXPECT_LT(top, 10 - 0.01); // the curve overshoots the highest point
    EXPECT_GT(bottom, 60 + 0.01);
    const RectF b = pathBounds(g);
    EXPECT_NEAR(b.y, top, 1e-3);
    EXPECT_NEAR(b.y + b.h, bottom, 1e-3);
    EXPECT_NEAR(b.x, left, 1e-3);
    EXPECT_NEAR(b.x + b.w, right, 1e-3);

    fillPathGradient(f.canvas, g, kRed, kBlue);
    ASSERT_EQ(f.rec.calls.size(), 1u);
    const auto& k = f.rec.calls[0];
    EXPECT_EQ(k.op, DrawOp::FillGeometry);
    ASSERT_TRUE(k.hasBrush);
    EXPECT_EQ(k.brush.count, 2);
    EXPECT_NEAR(k.brush.y0, top, 1e-3);
    EXPECT_NEAR(k.brush.y1, bottom, 1e-3);
    // Equal x at both ends makes the gradient vertical, so where the figure lies across doesn't
    // matter.
    EXPECT_EQ(k.brush.x0, 0);
    EXPECT_EQ(k.brush.x1, 0);
    EXPECT_EQ(k.brush.stops[0].position, 0);
    EXPECT_EQ(k.brush.stops[0].color.r, 1);
    EXPECT_EQ(k.brush.stops[1].position, 1);
    EXPECT_EQ(k.brush.stops[1].color.b, 1);

    // A flat figure still gets a gradient half a pixel high.
    const PointF flat[3] = {{0, 40}, {10, 40}, {20, 40}};
    f.rec.reset();
    fillPathGradient(f.canvas, buildPathGeometry(flat, 3, true, false, 0, 0, 0, false), kRed, kBlue);
    ASSERT_EQ(f.rec.calls.size(), 1u);
    EXPECT_FLOAT_EQ(f.rec.calls[0].brush.y0, 40);
    EXPECT_FLOAT_EQ(f.rec.calls[0].brush.y1, 40.5f);
}

TEST(Gradient, EllipseAndRoundRectRunTopToBottom) {
    Fixture f;
    f.canvas.fillGradientEllipse(RectF{10, 20, 40, 30}, kRed, kBlue);
    f.canvas.fillGradientRoundRect(RectF{0.5f, 300.5f, 199, 233}, 10, kBlue, kRed);
    ASSERT_EQ(f.rec.calls.size(), 2u);
    const auto& e = f.rec.calls[0];
    EXPECT_EQ(e.op, DrawOp::FillEllipse);
    // For an ellipse x0 and y0 hold the centre: 10 + 40 / 2 = 30 and 20 + 30 / 2 = 35.
    EXPECT_FLOAT_EQ(e.x0, 30);
    EXPECT_FLOAT_EQ(e.y0, 35);
    EXPECT_FLOAT_EQ(e.rx, 20);
    EXPECT_FLOAT_EQ(e.ry, 15);
    ASSERT_TRUE(e.hasBrush);
    EXPECT_FLOAT_EQ(e.brush.y0, 20);
    EXPECT_FLOAT_EQ(e.brush.y1, 50);
    EXPECT_EQ(e.brush.stops[0].color.r, 1);
    EXPECT_EQ(e.brush.stops[1].color.a, 0.5f);
    const auto& r = f.rec.calls[1];
    EXPECT_EQ(r.op, DrawOp::FillRoundRect);
    EXPECT_FLOAT_EQ(r.x0, 0.5f);
    EXPECT_FLOAT_EQ(r.y0, 300.5f);
    // The rectangle comes with width and height but is recorded by its corners: 0.5 + 199 = 199.5.
    EXPECT_FLOAT_EQ(r.x1, 199.5f);
    EXPECT_FLOAT_EQ(r.y1, 533.5f);
    EXPECT_FLOAT_EQ(r.rx, 10);
    EXPECT_FLOAT_EQ(r.ry, 10);
    EXPECT_FLOAT_EQ(r.brush.y0, 300.5f);
    EXPECT_FLOAT_EQ(r.brush.y1, 533.5f);
}

TEST(Gradient, BrushKeepsItsStopsOrRefuses) {
    Fixture f;
    const Col green{0.29f, 0.87f, 0.5f, 1}, amber{1, 0.7f, 0.33f, 1};
    const GradientBrush b =
        f.canvas.makeGradientBrush(10, 0, 110, 0, {{0, green}, {0.8f, green}, {0.9f, amber}, {1, kRed}});
    ASSERT_TRUE(b);
    EXPECT_EQ(b.count, 4);
    EXPECT_FLOAT_EQ(b.stops[2].position, 0.9f);
    EXPECT_FLOAT_EQ(b.x1, 110);
    f.canvas.pushClip(10, 14, 60, 20);
    // The fill and the gradient both run to x 110, while the clip ends at 60. What shows is the
    // left half of the full gradient, not a gradient squeezed into the shorter width.
    f.canvas.fillRect(10, 14, 110, 20, b);
    f.canvas.popClip();
    ASSERT_EQ(f.rec.calls.size(), 3u);
    EXPECT_EQ(f.rec.calls[0].op, DrawOp::PushClip);
    EXPECT_FLOAT_EQ(f.rec.calls[0].x1, 60);
    EXPECT_TRUE(f.rec.calls[1].hasBrush);
    EXPECT_FLOAT_EQ(f.rec.calls[1].brush.stops[3].color.r, 1);
    EXPECT_EQ(f.rec.calls[2].op, DrawOp::PopClip);

    GradientStop many[GradientBrush::kMaxStops + 1] = {};
    // One stop too many is refused as a whole instead of being cut down to kMaxStops.
    EXPECT_FALSE(f.canvas.makeGradientBrush(0, 0, 1, 1, many, GradientBrush::kMaxStops + 1));
    EXPECT_TRUE(f.canvas.makeGradientBrush(0, 0, 1, 1, many, GradientBrush::kMaxStops));
    EXPECT_FALSE(f.canvas.makeGradientBrush(0, 0, 1, 1, many, 0));
    f.rec.reset();
    // Filling with a refused brush draws nothing, so callers needn't test it first.
    f.canvas.fillRect(0, 0, 1, 1, f.canvas.makeGradientBrush(0, 0, 1, 1, many, 0));
    EXPECT_TRUE(f.rec.calls.empty());
}

TEST(Shapes, PlainCallsCarryTheirParameters) {
    Fixture f;
    f.canvas.clear(Col{14 / 255.f, 15 / 255.f, 18 / 255.f, 1});
    f.canvas.fillRect(1, 2, 3, 4, kRed);
    f.canvas.fillRoundRect(1, 2, 30, 40, 5, 6, kRed);
    f.canvas.drawRoundRect(1.5f, 2.5f, 30, 40, 6, 6, kBlue, 1);
    f.canvas.fillEllipse(19, 19, 9, 9, kWhite);
    f.canvas.drawEllipse(50, 60, 18.5f, 18.5f, kBlue, 1);
    f.canvas.drawLine(54, 97.5f, 1288, 97.5f, kWhite, 1, Stroke::Dash);
    const std::vector<DrawOp> ops = {
        DrawOp::Clear,       DrawOp::FillRect,      DrawOp::FillRoundRect, DrawOp::StrokeRoundRect,
        DrawOp::FillEllipse, DrawOp::StrokeEllipse, DrawOp::Line};
    ASSERT_EQ(f.rec.calls.size(), ops.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(f.rec.calls[i].op, ops[i]);
        // Plain colours must not arrive as gradients, which the backend tells apart by hasBrush.
        EXPECT_FALSE(f.rec.calls[i].hasBrush);
    }
    EXPECT_FLOAT_EQ(f.rec.calls[0].color.b, 18 / 255.f);
    EXPECT_FLOAT_EQ(f.rec.calls[2].ry, 6);
    EXPECT_FLOAT_EQ(f.rec.calls[3].x0, 1.5f);
    EXPECT_FLOAT_EQ(f.rec.calls[5].rx, 18.5f);
    EXPECT_EQ(f.rec.calls[6].stroke, Stroke::Dash);
    EXPECT_FLOAT_EQ(f.rec.calls[6].x1, 1288);
}
