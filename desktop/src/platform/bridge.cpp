/*
 * Checks and parses the requests pages send over the event bridge, and keeps the registry of page
 * listeners. parse checks the caller's label against the allowed list before reading anything,
 * then reads op and event, and per op the id, payload or target; the core acts on the resulting
 * BridgeCall. Listeners are id, label and event under one mutex, with ids counting up from 1.
 */
#include "bridge.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "bridge_js.hpp"
#include "dispatch_js.hpp"
#include "text/js_string.hpp"

namespace corvela::platform {

namespace {

using nlohmann::json;

// Event names stay within a small alphabet so they never need quoting anywhere.
bool valid_event_name(std::string_view name) {
  // Example: "corvela:media-toggle" passes, "a b" fails on its space, and "" fails outright.
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::string dump(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

// A field that is present but not a string is reported as missing.
std::expected<std::string, std::string> text_field(const json& request, const char* name) {
  const auto it = request.find(name);
  if (it == request.end() || !it->is_string()) return std::unexpected(std::string{"the call has no "} + name);
  return it->get<std::string>();
}

std::expected<std::string, std::string> event_field(const json& request) {
  auto event = text_field(request, "event");
  if (event && !valid_event_name(*event)) return std::unexpected("\"" + *event + "\" is not a valid event name");
  return event;
}

}  // namespace

EventBridge::EventBridge(std::vector<std::string> allowed_labels) : allowed_(std::move(allowed_labels)) {}

std::expected<BridgeCall, std::string> EventBridge::parse(std::string_view label,
                                                          std::string_view request_json) const {
  // Checked before parsing, so a window outside the list is refused whatever it sent.
  if (std::ranges::find(allowed_, label) == allowed_.end())
    return std::unexpected("the window \"" + std::string{label} + "\" may not use the event bridge");
  // Parsed without exceptions: malformed text yields a discarded value, which is not an object and
  // is refused next.
  const json request = json::parse(request_json, nullptr, false);
  if (!request.is_object()) return std::unexpected(std::string{"the call is not an object"});
  auto op = text_field(request, "op");
  if (!op) return std::unexpected(op.error());
  auto event = event_field(request);
  if (!event) return std::unexpected(event.error());

  BridgeCall call{};
  call.event = std::move(*event);
  if (*op == "listen") {
    call.op = BridgeCall::Op::listen;
  } else if (*op == "unlisten") {
    const auto id = request.find("id");
    // A negative or fractional id is refused as missing.
    if (id == request.end() || !id->is_number_unsigned()) return std::unexpected(std::string{"the call has no id"});
    call.op = BridgeCall::Op::unlisten;
    call.id = id->get<std::uint64_t>();
  } else if (*op == "emit" || *op == "emit_to") {
    call.op = *op == "emit" ? BridgeCall::Op::emit : BridgeCall::Op::emit_to;
    const auto payload = request.find("payload");
    // No payload means the JSON text null; any other value is re-serialised through dump.
    call.payload_json = payload == request.end() ? "null" : dump(*payload);
    if (call.op == BridgeCall::Op::emit_to) {
      auto target = text_field(request, "target");
      if (!target) return std::unexpected(target.error());
      call.target = std::move(*target);
    }
  } else {
    return std::unexpected("\"" + *op + "\" is not an event bridge operation");
  }
  return call;
}

std::uint64_t EventBridge::add_listener(std::string_view label, std::string_view event) {
  std::lock_guard lock(mutex_);
  const auto id = next_id_++;
  listeners_.push_back({id, std::string{label}, std::string{event}});
  return id;
}

void EventBridge::remove_listener(std::string_view label, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Both id and label must match, so one window cannot remove another's listener by its id.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.label == label; });
}

void EventBridge::forget(std::string_view label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.label == label; });
}

std::vector<std::string> EventBridge::listening(std::string_view event,
                                                std::optional<std::string_view> target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& l : listeners_) {
    if (l.event != event || (target && l.label != *target)) continue;
    // Each window appears once however many listeners it has, so it gets one dispatch script per
    // event.
    if (std::ranges::find(labels, l.label) == labels.end()) labels.push_back(l.label);
  }
  return labels;
}

std::string_view bridge_script() { return assets::bridge_js(); }

std::string dispatch_script(std::string_view event, std::string_view payload_json) {
  return text::splice(assets::dispatch_js(), {{"EVENT", event}, {"PAYLOAD", payload_json}});
}

// Example: the text he said "hi" becomes "he said \"hi\"", quotes included.
std::string json_text(std::string_view text) { return dump(json(std::string{text})); }

}  // namespace corvela::platform
