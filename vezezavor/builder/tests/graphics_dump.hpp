/*
 * Declares one graphics_fields overload per graphics and sprite payload type, so the tree dump can
 * call graphics_fields on whichever payload a statement holds and let overload resolution pick the
 * formatter. Each overload returns only the text after the statement's kind.
 */
#pragma once
// The text form of the graphics and sprite statement payloads, for the tree
// dump: what follows the statement's kind on its line. Optional fields show
// "-" when absent; modifier records list only the modifiers present, as
// "{alpha 0.5 solid}", and "{}" when none is.

#include <string>

#include "vezezavor/ast/ast.hpp"

namespace vezezavor::builder::testing {

// Every Screen field is printed, with "-" for each absent value.
std::string graphics_fields(const ast::Stmt::Screen& s);
std::string graphics_fields(const ast::Stmt::ScreenText& s);
std::string graphics_fields(const ast::Stmt::Cls& s);
std::string graphics_fields(const ast::Stmt::Pset& s);
std::string graphics_fields(const ast::Stmt::Preset& s);
std::string graphics_fields(const ast::Stmt::Line& s);
std::string graphics_fields(const ast::Stmt::Circle& s);
// Covers both vertex-list and variable polygon sources, then the modifier group.
std::string graphics_fields(const ast::Stmt::Polygon& s);
std::string graphics_fields(const ast::Stmt::LoadImg& s);
std::string graphics_fields(const ast::Stmt::NewImage& s);
std::string graphics_fields(const ast::Stmt::AsImage& s);
std::string graphics_fields(const ast::Stmt::PutImage& s);
std::string graphics_fields(const ast::Stmt::GetImage& s);
std::string graphics_fields(const ast::Stmt::SetImage& s);
std::string graphics_fields(const ast::Stmt::TextToImage& s);
std::string graphics_fields(const ast::Stmt::ToSpriteSheet& s);
std::string graphics_fields(const ast::Stmt::CreateLayer& s);
std::string graphics_fields(const ast::Stmt::CreateMap& s);
std::string graphics_fields(const ast::Stmt::SetLayer& s);
std::string graphics_fields(const ast::Stmt::SetScroll& s);
std::string graphics_fields(const ast::Stmt::SetCursor& s);
std::string graphics_fields(const ast::Stmt::GfxColor& s);
std::string graphics_fields(const ast::Stmt::GfxLocate& s);
std::string graphics_fields(const ast::Stmt::GfxWindow& s);
std::string graphics_fields(const ast::Stmt::GfxPrint& s);
std::string graphics_fields(const ast::Stmt::LoadFont& s);
std::string graphics_fields(const ast::Stmt::SetFont& s);
std::string graphics_fields(const ast::Stmt::Palette& s);
// Covers payloads that hold only a sprite id. Only the kinds explicitly instantiated in
// graphics_dump.cpp link: EnableSprite, DisableSprite, HideSprite, ShowSprite and SpriteReset.
// Another kind built on SpriteIdPayload needs its own instantiation there.
template <ast::StmtKind K>
std::string graphics_fields(const ast::stmt::SpriteIdPayload<K>& s);
// The sprite, position, image and optional frame come first, then the sprite modifier group.
std::string graphics_fields(const ast::Stmt::SetSprite& s);
std::string graphics_fields(const ast::Stmt::UpdateSprite& s);
std::string graphics_fields(const ast::Stmt::MoveSprite& s);
std::string graphics_fields(const ast::Stmt::EmitParticle& s);
std::string graphics_fields(const ast::Stmt::SetSpriteTag& s);
std::string graphics_fields(const ast::Stmt::SetSpriteMeta& s);
std::string graphics_fields(const ast::Stmt::SetSpriteParent& s);
std::string graphics_fields(const ast::Stmt::SetSpriteBehavior& s);
std::string graphics_fields(const ast::Stmt::SetSpritePattern& s);
std::string graphics_fields(const ast::Stmt::SetSpriteShader& s);
std::string graphics_fields(const ast::Stmt::ForSprites& s);
std::string graphics_fields(const ast::Stmt::ForCollisions& s);
std::string graphics_fields(const ast::Stmt::ForMapData& s);
std::string graphics_fields(const ast::Stmt::BoundaryAdd& s);
std::string graphics_fields(const ast::Stmt::BoundaryDelete& s);
std::string graphics_fields(const ast::Stmt::SetMutationBehavior& s);
std::string graphics_fields(const ast::Stmt::SetMutationPoint& s);
// Prints the kind as an integer before the handle.
std::string graphics_fields(const ast::Stmt::Free& s);

}  // namespace vezezavor::builder::testing
