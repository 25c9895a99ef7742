#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app.hpp"

namespace corvela {

// Reports a status line: first the "corvela://status" event to the pages, then
// "desktop: {message}" appended to desktop.log in the app's log folder. Never
// fails; any thread.
void say(const platform::App& app, std::string_view message);

// Appends "desktop: {line}" to the desktop log and nothing more: for what the
// shell notes but is no status of the start (a link it refused to open).
void note(const platform::App& app, std::string_view line);

// Reports a failed start-up: the status line "failed: {message}", then the
// "corvela://failed" event with the message alone.
void say_failed(const platform::App& app, std::string_view message);

// Every status and failure event sent so far, for a splash page that starts
// listening after the first of them: it asks with "corvela://replay" once it
// listens, and gets them all, in order, as one "corvela://trail" event.
class StatusTrail {
 public:
  // Records the event and sends it, as one step with respect to replay.
  void tell(const platform::App& app, std::string_view event, std::string_view payload);
  // Sends the events told so far to the window `label`: a JSON array of
  // [event, payload] pairs, as the event's text. Every event told before this
  // call reaches the page before the trail does, and every later one after it.
  void replay(const platform::App& app, std::string_view label);

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> told_;
};

// From now on answers every "corvela://replay" with the trail, to the splash:
// the only window that may use the event bridge, and so the only one to ask.
void answer_replays(const platform::App& app);

}  // namespace corvela
