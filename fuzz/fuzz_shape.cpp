// Shape paths and strokes built from arbitrary values (NaN, infinities,
// huge and tiny numbers, degenerate and self-crossing outlines): ending a
// path never crashes, and every batch holds finite triangles whose indices
// stay inside it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "application.h"
#include "shape.h"

namespace {

class Input
{
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Any bit pattern: NaN, infinities, denormals, huge values.
    float raw()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = bits << 8 | byte();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Small coordinates, so outlines meet and cross.
    float small() { return static_cast<float>(static_cast<int8_t>(byte())) / 4.0f; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void check(const Shape& shape)
{
    for (const GraphicsBase& batch : shape.graphics()) {
        if (batch.indices.empty() || batch.vertices.empty() || batch.vertices.size() > 65536)
            __builtin_trap();
        for (const auto& v : batch.vertices)
            if (!std::isfinite(v.x) || !std::isfinite(v.y))
                __builtin_trap();
        for (uint16_t i : batch.indices)
            if (i >= batch.vertices.size())
                __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Application app;
    if (size > 4096)
        return 0;
    Input in(data, size);
    Shape* shape = new Shape(&app);
    while (!in.empty()) {
        switch (in.byte() % 11) {
        case 0: { const float x = in.raw(); shape->moveTo(x, in.raw()); break; }
        case 1: { const float x = in.raw(); shape->lineTo(x, in.raw()); break; }
        case 2: { const float x = in.small(); shape->moveTo(x, in.small()); break; }
        case 3: { const float x = in.small(); shape->lineTo(x, in.small()); break; }
        case 4: shape->closePath(); break;
        case 5: shape->endPath(); check(*shape); break;
        case 6: shape->setLineStyle(in.raw(), 0xff0000, 1); break;
        case 7: shape->setLineStyle(in.small(), 0x00ff00, 1); break;
        case 8:
            if (in.byte() & 1)
                shape->setSolidFillStyle(0x0000ff, 1);
            else
                shape->clearFillStyle();
            break;
        case 9: shape->beginPath(in.byte() & 1); break;
        default: shape->clear(); break;
        }
    }
    shape->endPath();
    check(*shape);
    shape->unref();
    return 0;
}
