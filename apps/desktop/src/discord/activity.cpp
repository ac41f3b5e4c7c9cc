/*
 * Turns a presence into the JSON object that IpcConnection::set_activity takes as its argument;
 * the start time goes in as the given millisecond count, unconverted.
 */
#include "discord/activity.hpp"

#include <string>

namespace veilcaster::discord {

nlohmann::json activity_json(const Presence& presence, std::int64_t started_at_ms, std::string_view site_url) {
  using nlohmann::json;
  return json{
      {"state", presence.state},
      {"details", presence.details},
      {"timestamps", {{"start", started_at_ms}}},
      {"assets", {{"large_image", "logo"}, {"large_text", "Veilcaster"}}},
      {"buttons", json::array({{{"label", presence.button_label}, {"url", std::string(site_url)}}})},
  };
}

}  // namespace veilcaster::discord
