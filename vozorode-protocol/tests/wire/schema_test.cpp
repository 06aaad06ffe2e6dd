// The wire tags are declared once, in the kind tables; the schema must agree
// with them member for member, so a kind cannot be added to one side only.

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vozorode_protocol/conversions.hpp"
#include "vozorode_protocol/wire_tags.hpp"
#include "vozorode_wire.pb.h"

namespace {

namespace pb = vozorode_wire;
using namespace vozorode_protocol;
using google::protobuf::FieldDescriptor;

// Checks the kind tables against the descriptors generated from the schema. Each command kind from
// gfx_command_kinds must be a member of the GfxCommandProto command oneof at its wire tag, with a
// message named after the kind, and must map back to itself both through
// gfx_command_kind_of_wire_tag and through a full decode of an empty member. Event kinds are
// walked by ordinal and matched to GfxEventProto members by tag and message name. Equal member
// counts and distinct tags mean a kind added to only one side fails.
TEST(WireSchema, EveryCommandKindIsTheMemberOfItsTagAndConvertsBack) {
    const auto* envelope = pb::GfxCommandProto::descriptor();
    const auto* command = envelope->FindOneofByName("command");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(command->field_count()), kGfxCommandKindCount);
    std::set<std::uint32_t> tags;
    for (const auto& info : gfx_command_kinds()) {
        const FieldDescriptor* member = envelope->FindFieldByNumber(info.wire_tag);
        ASSERT_NE(member, nullptr) << info.name;
        EXPECT_EQ(member->containing_oneof(), command) << info.name;
        EXPECT_EQ(member->message_type()->name(), std::string(info.name) + "Cmd");
        EXPECT_EQ(gfx_command_kind_of_wire_tag(info.wire_tag), info.kind);
        tags.insert(info.wire_tag);

        // The member with no fields set converts to its own kind.
        pb::GfxCommandProto message;
        // MutableMessage selects the member in the oneof, so the serialized envelope carries it as
        // an empty sub-message.
        message.GetReflection()->MutableMessage(&message, member);
        const std::string payload = message.SerializeAsString();
        auto converted = decode_gfx_command(
            std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
        ASSERT_TRUE(converted) << info.name << ": " << converted.error().text();
        EXPECT_EQ(converted->kind(), info.kind) << info.name;
    }
    // A duplicate tag in the table would leave the set smaller than the kind count.
    EXPECT_EQ(tags.size(), kGfxCommandKindCount);
    // These tags are in no table entry and must map to no kind.
    for (std::uint32_t tag : {0u, 57u, 58u, 59u, 81u})
        EXPECT_FALSE(gfx_command_kind_of_wire_tag(tag)) << tag;
}

TEST(WireSchema, EveryEventKindIsTheMemberOfItsTag) {
    const auto* envelope = pb::GfxEventProto::descriptor();
    EXPECT_EQ(static_cast<std::size_t>(envelope->FindOneofByName("event")->field_count()),
              kGfxEventKindCount);
    for (std::size_t i = 0; i < kGfxEventKindCount; ++i) {
        // The cast relies on event kinds being numbered from 0 without gaps, up to the count.
        const auto kind = static_cast<GfxEventKind>(i);
        const FieldDescriptor* member = envelope->FindFieldByNumber(gfx_event_wire_tag(kind));
        ASSERT_NE(member, nullptr) << gfx_event_name(kind);
        EXPECT_EQ(member->message_type()->name(),
                  "Gfx" + std::string(gfx_event_name(kind)) + "Event");
    }
}

}  // namespace
