// Placeholder drawing layer until the real one lands: only what the window shell binds and releases.
#pragma once

struct RectF {
    float x, y, w, h;
};
struct Col {
    float r, g, b, a;
};

struct ID2D1RenderTarget;

class Canvas {
  public:
    void init(ID2D1RenderTarget* t) { target = t; }
    void releaseResources() { target = nullptr; }
    ID2D1RenderTarget* target = nullptr;
};
