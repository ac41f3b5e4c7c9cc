// The engine's Windows seams against the real system calls (under Wine in CI): the system
// names the text guard hides and the load figures of the insights samples.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <vector>

#include "system_load.hpp"
#include "text/system_name_values.hpp"
#include "veilcaster/core/windows_system.hpp"

namespace veilcaster::engine {
namespace {

std::string variable(const wchar_t* name) {
  wchar_t value[512];
  const DWORD length = GetEnvironmentVariableW(name, value, 512);
  return length > 0 && length < 512 ? core::windows::narrow(std::wstring_view(value, length)) : std::string();
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

TEST(WindowsSystemNames, TheSystemsNamesComeFirstThenTheVariables) {
  const auto values = system_name_values();
  ASSERT_EQ(values.size(), 6u);
  ASSERT_TRUE(values[0]) << "no computer name";
  ASSERT_TRUE(values[1]) << "no login name";
  // The system's short computer name is its host name in capitals, cut to 15 characters.
  const std::string computer = variable(L"COMPUTERNAME");
  ASSERT_FALSE(computer.empty());
  EXPECT_EQ(upper(values[0]->substr(0, 15)), upper(computer));
  EXPECT_EQ(*values[1], variable(L"USERNAME"));
  if (values[2]) EXPECT_FALSE(values[2]->empty()) << "an account without a display name gives none";
  EXPECT_EQ(values[3], computer);
  EXPECT_EQ(values[4], variable(L"USERNAME"));
}

TEST(WindowsSystemLoad, ReadsThisProcesssMemoryAndItsShareOfTheProcessors) {
  auto reader = make_system_load_reader();
  const int pid = static_cast<int>(GetCurrentProcessId());
  const auto first = reader->refresh_process(pid);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->cpu_pct, 0.0F) << "the first refresh reads 0 %";
  EXPECT_GT(first->memory_bytes, 1u << 20);

  // 64 MB touched page by page are resident, and a busy second is a share above nothing.
  std::vector<std::uint8_t> block(64u << 20);
  for (std::size_t i = 0; i < block.size(); i += 4096) block[i] = 1;
  const auto busy_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  volatile std::uint64_t spin = 0;
  while (std::chrono::steady_clock::now() < busy_until) spin = spin + 1;
  const auto second = reader->refresh_process(pid);
  ASSERT_TRUE(second);
  EXPECT_GE(second->memory_bytes, first->memory_bytes + (48u << 20));
  EXPECT_GT(second->cpu_pct, 0.0F);
  EXPECT_LE(second->cpu_pct, 100.0F);

  EXPECT_FALSE(reader->refresh_process(0x7FFFFFF0)) << "no such process";
}

TEST(WindowsSystemLoad, TheMachinesShareIsZeroFirstThenWithinTheWhole) {
  auto reader = make_system_load_reader();
  EXPECT_EQ(reader->refresh_system_cpu(), 0.0F);
  Sleep(100);
  const float share = reader->refresh_system_cpu();
  EXPECT_GE(share, 0.0F);
  EXPECT_LE(share, 100.0F);
}

}  // namespace
}  // namespace veilcaster::engine
