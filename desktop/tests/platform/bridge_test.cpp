/*
 * Checks EventBridge without an App: turning a page's JSON request into a BridgeCall or an error,
 * keeping a table of listening windows, and forming the script that hands an event to a page.
 */
#include "bridge.hpp"

#include <gtest/gtest.h>

namespace corvela::platform {
namespace {

// Only windows named at construction may call; an emit without a payload gets "null", and other
// payloads are kept as their raw JSON text.
TEST(EventBridge, ParsesTheFourOperationsOfAnAllowedWindow) {
  EventBridge bridge({"splash"});
  auto listen = bridge.parse("splash", R"({"op":"listen","event":"corvela://status"})");
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->op, BridgeCall::Op::listen);
  EXPECT_EQ(listen->event, "corvela://status");

  auto unlisten = bridge.parse("splash", R"({"op":"unlisten","event":"a","id":4})");
  ASSERT_TRUE(unlisten);
  EXPECT_EQ(unlisten->id, 4u);

  auto emit = bridge.parse("splash", R"({"op":"emit","event":"a"})");
  ASSERT_TRUE(emit);
  EXPECT_EQ(emit->payload_json, "null");

  auto emit_to = bridge.parse("splash", R"({"op":"emit_to","target":"board","event":"a","payload":[1,"<"]})");
  ASSERT_TRUE(emit_to);
  EXPECT_EQ(emit_to->target, "board");
  EXPECT_EQ(emit_to->payload_json, R"([1,"<"])");
}

// Each request fails with its own message, naming the missing field, the bad event name or the
// unknown op, and none yields a call.
TEST(EventBridge, RefusesMalformedCalls) {
  EventBridge bridge({"splash"});
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "the call is not an object"},
      {R"(["listen"])", "the call is not an object"},
      {R"({"event":"a"})", "the call has no op"},
      {R"({"op":"listen"})", "the call has no event"},
      {R"({"op":"listen","event":""})", "\"\" is not a valid event name"},
      {R"({"op":"listen","event":"a\"b"})", "\"a\"b\" is not a valid event name"},
      {R"({"op":"unlisten","event":"a"})", "the call has no id"},
      {R"({"op":"emit_to","event":"a"})", "the call has no target"},
      {R"({"op":"invoke","event":"a"})", "\"invoke\" is not an event bridge operation"},
  };
  for (const auto& [request, message] : cases) {
    const auto call = bridge.parse("splash", request);
    ASSERT_FALSE(call) << request;
    EXPECT_EQ(call.error(), message) << request;
  }
}

// Two listens from the splash count once, and listening lists windows in order of first listen,
// filtered by the target if given. A removal by a window that does not own the id changes nothing,
// and forget drops all of a window's listeners.
TEST(EventBridge, ListenersAreCountedOncePerWindowAndRemovedOnlyByTheirWindow) {
  EventBridge bridge({"splash"});
  const auto first = bridge.add_listener("splash", "e");
  bridge.add_listener("splash", "e");
  bridge.add_listener("other", "e");
  EXPECT_EQ(bridge.listening("e", std::nullopt), (std::vector<std::string>{"splash", "other"}));
  EXPECT_EQ(bridge.listening("e", "other"), std::vector<std::string>{"other"});
  bridge.remove_listener("other", first);
  EXPECT_EQ(bridge.listening("e", "splash"), std::vector<std::string>{"splash"});
  bridge.forget("splash");
  EXPECT_EQ(bridge.listening("e", std::nullopt), std::vector<std::string>{"other"});
}

TEST(EventBridge, DispatchScriptsQuoteEventAndPayload) {
  // The payload's JSON travels as a string literal, parsed in the page.
  EXPECT_EQ(dispatch_script("corvela://status", json_text("a\"</script>\u2028")),
            R"(window.__corvela && window.__corvela.__dispatch("corvela://status", )"
            R"(JSON.parse("\"a\\\"\u003c/script>\\u2028\""));)");
  EXPECT_EQ(json_text("\xff"), R"("\ufffd")");
}

}  // namespace
}  // namespace corvela::platform
