#pragma once
// The settings whole-engine tests and benchmarks read the drawn text screens with: the 1080p
// test-pattern output, no body-part model, the text check with the screens' terms, e-mail
// addresses and phone numbers; scan before show, the hold and the detection size as they come.

#include "text_screens.hpp"
#include "veilcaster/core/settings.hpp"

namespace veilcaster::engine::testing {

inline core::Settings drawn_screen_settings() {
  core::Settings settings;
  settings.source = core::SourceId{core::SourceId::TestPattern{}};
  settings.resolution = core::Resolution::P1080;
  settings.nudity_guard = false;  // no body-part model here
  settings.virtual_camera = false;
  settings.text_terms = detect::testing::screen_terms();
  settings.text_emails = true;
  settings.text_phones = true;
  return settings;
}

}  // namespace veilcaster::engine::testing
