// The system names the text guard hides, from the real system calls (under Wine in CI). The
// load reader's test is the portable one (insights_sampler_test.cpp).

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "text/system_name_values.hpp"
#include "veilcaster/core/os/windows_system.hpp"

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
  if (values[2]) {
    EXPECT_FALSE(values[2]->empty()) << "an account without a display name gives none";
  }
  EXPECT_EQ(values[3], computer);
  EXPECT_EQ(values[4], variable(L"USERNAME"));
}

}  // namespace
}  // namespace veilcaster::engine
