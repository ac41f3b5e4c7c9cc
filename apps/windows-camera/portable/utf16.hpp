#pragma once
// UTF-16 text as the system hands it out (file paths may hold unpaired surrogates).

#include <string>

namespace veilcaster::camera {

// The text with every unpaired surrogate replaced by U+FFFD, so that it is valid UTF-16.
std::u16string replace_unpaired_surrogates(std::u16string text);

}  // namespace veilcaster::camera
