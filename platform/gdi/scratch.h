// What the gdi modules work in from call to call: regions and rows that
// keep their storage, so that a frame allocates nothing once the first has
// grown them.  They hold nothing between calls that any call reads, and
// all of them live here, where a reset of the platform frees them.
#pragma once
#include <cstdint>
#include <vector>

#include "gdi/region.h"

namespace gdi {

// An edge of a polygon outline as the scan converter walks it.
struct PolyEdge {
    int ytop, ybot;  // rows ytop .. ybot-1 cross this edge
    int q;           // first pixel at or right of the crossing
    int rem, den, sq, sr;
    int dir;  // +1 downward, -1 upward
};

struct Scratch {
    // dc.cpp: a rectangle combined into a clip; the target's bounds and the
    // clip moved onto the screen, for the effective clip.
    Region clip_rect, target_bounds, clip_on_screen;
    // draw.cpp: a region moved by a DC's origin, and the part of it that
    // stays within 16 bits; a shape's outline and inside; the inside of a
    // frame and the region moved to cut it; the shape Rectangle, Ellipse
    // and Polygon make.
    Region moved, moved_bounds, frame, interior, eroded, eroded_shift, shape;
    // region.cpp: a combination whose result is one of its operands; the
    // upper half of an ellipse's rows; the spans of a band swept into a sink.
    Region combined;
    std::vector<Span> ellipse_rows;
    std::vector<Span> swept;
    // polygon.cpp: the scan converter's edges and crossings, and the numbers
    // a polygon is kept by.
    std::vector<PolyEdge> edges;   // every non-horizontal edge, by top row
    std::vector<PolyEdge> active;  // the edges crossing the current rows, in crossing order
    std::vector<uint32_t> pairs;   // active indices: opening edge, closing edge, ...
    std::vector<int32_t> q;        // one row's crossings, for outlines of many edges
    std::vector<int32_t> polygon_key;
};

Scratch& scratch();
// Frees it all.
void reset_scratch();

}  // namespace gdi
