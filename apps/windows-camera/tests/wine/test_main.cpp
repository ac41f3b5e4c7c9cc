// The camera stack runs its objects in the multithreaded apartment with Media Foundation started.

#include <gtest/gtest.h>
#include <mfapi.h>
#include <objbase.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) || FAILED(MFStartup(MF_VERSION, MFSTARTUP_LITE))) {
    return 3;
  }
  const int result = RUN_ALL_TESTS();
  MFShutdown();
  CoUninitialize();
  return result;
}
