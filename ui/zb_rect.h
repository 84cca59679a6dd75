// A rectangle in the editor's logical pixels (x to the right, y downwards), shared by the layout
// table and the Windows editor's drawing.
#pragma once

// Left, top, width, height. A point is inside when x <= px < x + w and y <= py < y + h.
struct RectF {
    float x, y, w, h;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
