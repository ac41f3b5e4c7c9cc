/*
 * Gives callers one place to obtain an agent, independent of platform.
 */
#include "veilcaster/updater/http_agent.hpp"

namespace veilcaster::updater {

HttpAgent update_agent(AgentOptions options) { return HttpAgent(std::move(options)); }

}  // namespace veilcaster::updater
