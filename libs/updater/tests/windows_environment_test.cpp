// Windows only: the update base from the UTF-16 environment, where invalid Unicode is an
// unpaired surrogate.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "veilcaster/updater/update_check.hpp"

namespace veilcaster::updater {
namespace {

// Sets a variable for one scope. A null value removes it, and the destructor always removes it,
// whatever it held before. The name is kept as a pointer, so it must outlive the object; a literal
// does.
class ScopedWideEnv {
 public:
  ScopedWideEnv(const wchar_t* name, const wchar_t* value) : name_(name) { SetEnvironmentVariableW(name, value); }
  ~ScopedWideEnv() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedWideEnv(const ScopedWideEnv&) = delete;
  ScopedWideEnv& operator=(const ScopedWideEnv&) = delete;

 private:
  const wchar_t* name_;
};

TEST(WindowsUpdateBaseUrl, TakesTheEnvironmentWhenItIsUnicode) {
  const std::wstring lone_surrogate = std::wstring(L"https://bad") + wchar_t(0xD800);
  const struct {
    const wchar_t* value;
    std::string expected;
  } cases[] = {
      {L"https://mirror.test/u///", "https://mirror.test/u"},
      {L"https://m\u00fchle.test/", "https://m\xc3\xbchle.test"},
      {L"", ""},
      {nullptr, std::string(default_update_base())},
      {lone_surrogate.c_str(), std::string(default_update_base())},
  };
  for (const auto& c : cases) {
    const ScopedWideEnv env(L"VEILCASTER_UPDATE_URL", c.value);
    EXPECT_EQ(update_base_url(), c.expected) << (c.value ? "set" : "(absent)");
  }
}

}  // namespace
}  // namespace veilcaster::updater
