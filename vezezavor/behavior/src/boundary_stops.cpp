#include <cmath>

#include "vezezavor/behavior/collisions.hpp"

namespace vezezavor::behavior {
namespace {

// A boundary's rectangle. The far corner (rx, ry) serves the overlap tests,
// hx and hy the positions a push produces.
struct Edges {
    double lx, ly, hx, hy, rx, ry;
};

Edges edges_of(const Boundary& b) {
    Edges e{};
    e.lx = std::fmin(b.x1, b.x2);
    e.ly = std::fmin(b.y1, b.y2);
    e.hx = std::fmax(b.x1, b.x2);
    e.hy = std::fmax(b.y1, b.y2);
    e.rx = e.lx + (e.hx - e.lx);
    e.ry = e.ly + (e.hy - e.ly);
    return e;
}

bool concerns(const Boundary& b, std::uint8_t layer) {
    return b.solid && (!b.layer || static_cast<std::uint8_t>(*b.layer & 0xFF) == layer);
}

// Side tests of a solid block use spans narrowed by these margins, so that a
// box sliding along a wall is not caught by the wall's end.
struct Inset {
    double gx, gy, iw, ih;
};

Inset inset_of(double w, double h) {
    Inset i{};
    i.gx = std::fmin(0.25 * w, 2.0);
    i.gy = std::fmin(0.25 * h, 2.0);
    i.iw = std::fmax(w - 2.0 * i.gx, 1.0);
    i.ih = std::fmax(h - 2.0 * i.gy, 1.0);
    return i;
}

struct Moved {
    double x, y;
    bool hit;
};

Moved keep_inside(const Edges& e, double cx, double cy, double w, double h) {
    const bool left = e.lx > cx;
    const bool right = cx + w > e.hx;
    const bool top = e.ly > cy;
    const bool bottom = cy + h > e.hy;
    double x = left ? std::floor(e.lx) : cx;
    if (right) x = std::floor(e.hx - w);
    double y = top ? std::floor(e.ly) : cy;
    if (bottom) y = std::floor(e.hy - h);
    return {x, y, left || right || top || bottom};
}

bool overlapped_at(const Edges& e, double ox, double oy, double w, double h) {
    return e.lx < ox + w && e.ly < oy + h && ox < e.rx && oy < e.ry;
}

// Steps 2 and 3 of a solid block: the horizontal stop tested with the old
// vertical span, then the vertical stop with the horizontal span at the
// stopped x.
Moved keep_out(const Edges& e, double ox, double oy, double cx, double cy, double w, double h,
               const Inset& in) {
    double x = cx;
    if (oy + in.gy + in.ih > e.ly && cx + w > e.lx && e.rx > cx && e.ry > oy + in.gy) {
        if (cx > ox) {
            x = std::floor(e.lx - w);
        } else if (cx < ox) {
            x = std::floor(e.hx);
        }
    }
    double y = cy;
    if (x + in.gx < e.rx && cy < e.ry && e.lx < x + in.gx + in.iw && e.ly < cy + h) {
        if (cy > oy) {
            y = std::floor(e.ly - h);
        } else if (cy < oy) {
            y = std::floor(e.hy);
        }
    }
    return {x, y, x != cx || y != cy};
}

// A child that already overlapped the block when the tick began (the root
// did not): undo its movement on one axis when that movement goes deeper.
void embedded_child(const Edges& e, double qx, double qy, double kw, double kh, double& px,
                    double& py) {
    const double dx = px - qx;
    const double dy = py - qy;
    const double ovx = std::fmin(qx + kw, e.hx) - std::fmax(qx, e.lx);
    const double ovy = std::fmin(qy + kh, e.hy) - std::fmax(qy, e.ly);
    const bool left = qx < e.lx;
    const bool right = qx + kw > e.hx;
    const bool top = qy < e.ly;
    const bool bottom = qy + kh > e.hy;
    const bool sticks_h = left || right;
    const bool sticks_v = top || bottom;
    auto larger_move_is_x = [&] { return !(std::fabs(dy) > std::fabs(dx)); };

    bool x_axis = false;
    if (sticks_h && sticks_v) {
        if (dx == 0.0 && dy != 0.0) {
            x_axis = true;
        } else if (dy == 0.0 && dx != 0.0) {
            x_axis = false;
        } else {
            x_axis = larger_move_is_x();
        }
    } else if (sticks_h) {
        x_axis = true;
    } else if (sticks_v) {
        x_axis = false;
    } else if (ovx < ovy) {
        x_axis = true;
    } else if (ovy < ovx) {
        x_axis = false;
    } else {
        x_axis = larger_move_is_x();
    }

    constexpr double kEpsilon = 0.001;
    if (sticks_h && sticks_v) {
        if (x_axis) {
            if ((left && dx > kEpsilon) || (right && dx < -kEpsilon)) px = qx;
        } else {
            if ((top && dy > kEpsilon) || (bottom && dy < -kEpsilon)) py = qy;
        }
        return;
    }
    if (x_axis) {
        const double now = std::fmin(px + kw, e.hx) - std::fmax(px, e.lx);
        if (std::fabs(dx) > kEpsilon && now > ovx) px = qx;
    } else {
        const double now = std::fmin(py + kh, e.hy) - std::fmax(py, e.ly);
        if (std::fabs(dy) > kEpsilon && now > ovy) py = qy;
    }
}

// The root follows where its child may go: on an axis it did not move along
// it takes the child's implied position, otherwise the one less far along
// its movement.
double follow_child(double root, double implied, double moved_by) {
    if (moved_by == 0.0) return implied;
    if (moved_by > 0.0) return std::fmin(root, implied);
    if (moved_by < 0.0) return std::fmax(root, implied);
    return root;
}

}  // namespace

StopResult stop_at_boundaries(Vec2d old_position, Vec2d moved, double w, double h,
                              std::uint8_t layer, std::span<const ChildBox> children,
                              std::span<const Boundary* const> boundaries) {
    StopResult result;
    const double ox = old_position.x;
    const double oy = old_position.y;
    double cx = moved.x;
    double cy = moved.y;
    const Inset root_inset = inset_of(w, h);
    for (const Boundary* b : boundaries) {
        if (!concerns(*b, layer)) continue;
        const Edges e = edges_of(*b);
        Moved m{cx, cy, false};
        if (b->enclosure) {
            m = keep_inside(e, cx, cy, w, h);
        } else if (!overlapped_at(e, ox, oy, w, h)) {
            m = keep_out(e, ox, oy, cx, cy, w, h, root_inset);
        }
        if (m.hit) result.tags.push_back(b->tag);
        cx = m.x;
        cy = m.y;
    }

    const double dx0 = moved.x - ox;
    const double dy0 = moved.y - oy;
    for (const ChildBox& child : children) {
        double px = cx + child.x;
        double py = cy + child.y;
        const double qx = ox + child.x;
        const double qy = oy + child.y;
        const Inset child_inset = inset_of(child.w, child.h);
        for (const Boundary* b : boundaries) {
            if (!concerns(*b, child.layer)) continue;
            const Edges e = edges_of(*b);
            if (b->enclosure) {
                const Moved m = keep_inside(e, px, py, child.w, child.h);
                px = m.x;
                py = m.y;
            } else if (overlapped_at(e, qx, qy, child.w, child.h)) {
                if (!overlapped_at(e, ox, oy, w, h)) {
                    embedded_child(e, qx, qy, child.w, child.h, px, py);
                }
            } else {
                const Moved m = keep_out(e, qx, qy, px, py, child.w, child.h, child_inset);
                px = m.x;
                py = m.y;
            }
        }
        cx = follow_child(cx, px - child.x, dx0);
        cy = follow_child(cy, py - child.y, dy0);
    }
    result.position = {cx, cy};
    return result;
}

}  // namespace vezezavor::behavior
