#pragma once
// The activity the presence thread sets: the presence's texts, the start time, the logo and
// one button to the product's web site. No other field is set.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "discord/presence.hpp"

namespace veilcaster::discord {

nlohmann::json activity_json(const Presence& presence, std::int64_t started_at_ms, std::string_view site_url);

}  // namespace veilcaster::discord
