// The exports and the class factory, called as the system's COM runtime calls them.

#include <gtest/gtest.h>

#include "camera_host.hpp"
#include "com/camera_class.hpp"

namespace veilcaster::camera::test {
namespace {

// Runs valid and refused requests through the typed export, then repeats some with null arguments
// that its reference parameters cannot express.
TEST(Exports, DllGetClassObjectHandsOutFactoriesForTheCameraClassOnly) {
  const CLSID other = {0x2b5c8a31, 0x6f3e, 0x4e1b, {0x9c, 0x7a, 0x56, 0x45, 0x49, 0x4c, 0x43, 0x4e}};
  struct Case {
    const char* name;
    CLSID clsid;
    IID iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"class factory", kCameraClassId, __uuidof(IClassFactory), S_OK},
      {"identity", kCameraClassId, __uuidof(IUnknown), S_OK},
      {"not a factory interface", kCameraClassId, __uuidof(IMFActivate), E_NOINTERFACE},
      {"other class", other, __uuidof(IClassFactory), CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(camera_library().get_class_object(c.clsid, c.iid, reinterpret_cast<void**>(object.put())), c.expected)
        << c.name;
    // A refusal must leave the pointer null as well as return an error.
    EXPECT_EQ(bool(object), c.expected == S_OK) << c.name;
  }

  using GetClassObject = HRESULT(STDAPICALLTYPE*)(const CLSID*, const IID*, void**);
  // The same export, seen with pointer parameters in place of references, so null can be passed.
  auto raw = reinterpret_cast<GetClassObject>(reinterpret_cast<void (*)()>(camera_library().get_class_object));
  // A marker value: if it is unchanged afterwards, the refused call did not write to the output.
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(raw(nullptr, &__uuidof(IClassFactory), &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  // A null output pointer is answered like an unknown class, while a null interface identifier
  // gives E_POINTER.
  EXPECT_EQ(raw(&kCameraClassId, &__uuidof(IClassFactory), nullptr), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(raw(&kCameraClassId, nullptr, &out), E_POINTER);
}

TEST(Exports, EveryCallMakesANewFactoryAndTheLibraryNeverUnloads) {
  // The temporaries live until the whole comparison is done, so both factories exist at once and
  // cannot share an address.
  EXPECT_NE(identity_of(class_factory().get()).get(), identity_of(class_factory().get()).get());
  EXPECT_EQ(camera_library().can_unload_now(), S_FALSE);
}

TEST(ClassFactory, CreatesANewActivateObjectPerCallAndRefusesAggregation) {
  ComPtr<IClassFactory> factory = class_factory();
  ComPtr<IMFActivate> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IMFActivate), reinterpret_cast<void**>(first.put())), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IMFActivate), reinterpret_cast<void**>(second.put())), S_OK);
  EXPECT_NE(identity_of(first.get()).get(), identity_of(second.get()).get());

  void* out = reinterpret_cast<void*>(0x1234);
  // A non-null outer object asks for aggregation, which is refused even for IUnknown, again
  // without touching the output.
  EXPECT_EQ(factory->CreateInstance(first.get(), __uuidof(IUnknown), &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(factory->CreateInstance(nullptr, __uuidof(IClassFactory), &out), E_NOINTERFACE);
  // Locking and unlocking both just have to succeed; the test above expects S_FALSE from
  // DllCanUnloadNow without any lock.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
}

}  // namespace
}  // namespace veilcaster::camera::test
