/*
 * Draws one text through Canvas and expects exactly one recorded call.
 */
#include <gtest/gtest.h>

#include "zb_canvas.h"

TEST(Canvas, Builds) {
    RecordingCanvas rec;
    Canvas c;
    c.backend = &rec;
    c.drawText("x", RectF{0, 0, 10, 10}, 10, 500, Col{1, 1, 1, 1}, 0, false, 0);
    EXPECT_EQ(rec.calls.size(), 1u);
}
