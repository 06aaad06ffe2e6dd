#pragma once
// The graphics engine's form of a sprite's new state, shared by the tick
// thread and the statements that forward an update at once.

#include "vezezavor/behavior/records.hpp"
#include "vozorode_protocol/records.hpp"

namespace vezezavor::behavior {

inline vozorode_protocol::SpriteStateUpdateEntry state_entry(const SpriteUpdate& update) {
    vozorode_protocol::SpriteStateUpdateEntry entry;
    entry.id = update.id;
    entry.x = update.x;
    entry.y = update.y;
    entry.alpha = update.alpha;
    entry.rotation = update.rotation;
    entry.frame = update.frame;
    entry.scale = update.scale;
    entry.rotate_origin = update.rotate_origin;
    entry.origin = update.origin;
    entry.flip_x = update.flip_x;
    entry.flip_y = update.flip_y;
    entry.visible = update.visible;
    entry.texture = update.texture;
    entry.generation = update.generation;
    return entry;
}

}  // namespace vezezavor::behavior
