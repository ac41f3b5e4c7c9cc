#pragma once
// The text threads' blocking receive.

#include <optional>

#include "text/text_messages.hpp"
#include "veilcaster/core/channel.hpp"

namespace veilcaster::engine {

// Waits for the next job; none once the channel is closed and empty. Use these rather than the
// receiver's own recv (see receive.cpp).
std::optional<TextJob> receive(core::Receiver<TextJob>& jobs);
std::optional<ReadJob> receive(core::Receiver<ReadJob>& jobs);
// Takes the next job without waiting; none when nothing is queued.
std::optional<TextJob> try_receive(core::Receiver<TextJob>& jobs);
std::optional<ReadJob> try_receive(core::Receiver<ReadJob>& jobs);

}  // namespace veilcaster::engine
