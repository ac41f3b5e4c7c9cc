// The identity rules that all four objects share.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "camera_host.hpp"  // before devicetopology.h, whose ks headers clash when first
#include <devicetopology.h>
#include "com/camera_class.hpp"
#include "com/missing_interfaces.hpp"

namespace veilcaster::camera::test {
namespace {

// Runs one set of COM identity rules against the camera's class factory, activation object, media
// source and stream. Each parameterized test hands its case's name to make_subject, which builds a
// fresh object, so no state passes from one test to the next; the interface list serves only the
// test that compares identities. The lifetime test at the end stands apart, because it counts
// references by hand and needs an object that nothing else holds.
struct ObjectCase {
  std::string name;
  std::vector<IID> interfaces;  // its own interfaces and their bases
};

// Each object with a keeper that holds whatever keeps it alive (its source, its stream).
struct Subject {
  // Members are destroyed in reverse order, so the keeper goes first: the source is shut down, or
  // the running camera torn down, while this reference still holds the object.
  ComPtr<IUnknown> object;
  std::shared_ptr<void> keeper;
};

// A name that matches none of the three branches falls through to the stream, so a new entry in
// object_cases needs its own branch here.
Subject make_subject(const std::string& name) {
  if (name == "factory") return {ComPtr<IUnknown>(class_factory()), nullptr};
  if (name == "activate") return {ComPtr<IUnknown>(new_activate()), nullptr};
  if (name == "source") {
    auto activate = new_activate();
    auto source = activate_source(activate.get());
    // A shared_ptr built from nullptr with a deleter still runs that deleter, so this one owns no
    // memory and only calls Shutdown at the end. The lambda's copy of the pointer keeps the source
    // alive until then.
    auto keeper = std::shared_ptr<void>(nullptr, [source](void*) { source->Shutdown(); });
    return {ComPtr<IUnknown>(source), keeper};
  }
  auto camera = std::make_shared<RunningCamera>(video_type(1920, 1080, std::pair{30u, 1u}).get());
  // Converting to shared_ptr<void> keeps the original deleter, so RunningCamera's destructor still
  // runs.
  return {ComPtr<IUnknown>(camera->stream), camera};
}

// Lists only what sets the objects apart. IInspectable, IAgileObject and IWeakReferenceSource are
// expected of every object, and the identity test adds them itself.
const std::vector<ObjectCase>& object_cases() {
  static const std::vector<ObjectCase> cases = {
      {"factory", {__uuidof(IClassFactory)}},
      {"activate", {__uuidof(IMFActivate), __uuidof(IMFAttributes)}},
      {"source",
       {__uuidof(IMFMediaSourceEx), __uuidof(IMFMediaSource), __uuidof(IMFMediaEventGenerator), __uuidof(IMFGetService),
        __uuidof(IKsControl)}},
      {"stream", {__uuidof(IMFMediaStream2), __uuidof(IMFMediaStream), __uuidof(IMFMediaEventGenerator)}},
  };
  return cases;
}

class Identity : public testing::TestWithParam<ObjectCase> {};

TEST_P(Identity, QueryInterfaceRefusesNullArgumentsWithoutWriting) {
  Subject subject = make_subject(GetParam().name);
  // A marker that is neither null nor ever dereferenced: it tells "left alone" from "set to null".
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(query_with_null_iid(subject.object.get(), &out), E_POINTER);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(subject.object->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);

  const IID unknown_iid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Here the opposite holds: a well-formed request for an interface the object lacks must clear
  // the pointer, so out goes from 0x1234 to null.
  EXPECT_EQ(subject.object->QueryInterface(unknown_iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_P(Identity, EveryInterfaceLeadsToOneIdentity) {
  Subject subject = make_subject(GetParam().name);
  const ComPtr<IUnknown> identity = identity_of(subject.object.get());
  std::vector<IID> iids = GetParam().interfaces;
  iids.push_back(__uuidof(IInspectable));
  iids.push_back(__uuidof(IAgileObject));
  iids.push_back(__uuidof(IWeakReferenceSource));
  // Interface pointers of one object may differ, so COM compares objects by their IUnknown. Each
  // pointer is therefore queried back to IUnknown before the comparison.
  for (const IID& iid : iids) {
    ComPtr<IUnknown> through;
    ASSERT_EQ(subject.object->QueryInterface(iid, reinterpret_cast<void**>(through.put())), S_OK);
    EXPECT_EQ(identity_of(through.get()).get(), identity.get());
  }
  // A stricter rule for these two: the pointer returned is the identity pointer itself, not just
  // one that leads to it.
  for (const IID& iid : {__uuidof(IInspectable), __uuidof(IAgileObject)}) {
    ComPtr<IUnknown> same;
    ASSERT_EQ(subject.object->QueryInterface(iid, reinterpret_cast<void**>(same.put())), S_OK);
    EXPECT_EQ(same.get(), identity.get());
  }
}

TEST_P(Identity, InspectableAnswersNoIidsNoNameAndBaseTrust) {
  Subject subject = make_subject(GetParam().name);
  ComPtr<IInspectable> inspectable;
  ASSERT_EQ(subject.object.query(inspectable), S_OK);

  // Each output starts with a value other than the expected one (7, 0x1234, FullTrust), so a
  // method that returns S_OK without writing fails the test.
  ULONG count = 7;
  IID* iids = reinterpret_cast<IID*>(0x1234);
  EXPECT_EQ(inspectable->GetIids(&count, &iids), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(iids, nullptr);
  HSTRING name = reinterpret_cast<HSTRING>(0x1234);
  EXPECT_EQ(inspectable->GetRuntimeClassName(&name), S_OK);
  // A null HSTRING is the empty string, so there is nothing to free.
  EXPECT_EQ(name, nullptr);
  TrustLevel level = FullTrust;
  EXPECT_EQ(inspectable->GetTrustLevel(&level), S_OK);
  EXPECT_EQ(level, BaseTrust);

  EXPECT_EQ(inspectable->GetIids(nullptr, &iids), E_POINTER);
  EXPECT_EQ(inspectable->GetRuntimeClassName(nullptr), E_POINTER);
  EXPECT_EQ(inspectable->GetTrustLevel(nullptr), E_POINTER);
}

TEST_P(Identity, MarshalIsATearOffOverTheFreeThreadedMarshaler) {
  Subject subject = make_subject(GetParam().name);
  ComPtr<IMarshal> marshal;
  ASSERT_EQ(subject.object.query(marshal), S_OK);

  ComPtr<IMarshal> again;
  // Asked for IMarshal, the tear-off returns itself; asked for IUnknown, it leads back to the
  // object it was torn from.
  ASSERT_EQ(marshal.query(again), S_OK);
  EXPECT_EQ(again.get(), marshal.get());
  EXPECT_EQ(identity_of(marshal.get()).get(), identity_of(subject.object.get()).get());
  // The first tear-off is still held here. Were it released, the second could land at the same
  // address and the comparison would prove nothing.
  ComPtr<IMarshal> second;
  ASSERT_EQ(subject.object.query(second), S_OK);
  EXPECT_NE(second.get(), marshal.get());  // a new tear-off every time

  // It marshals as the system's free-threaded marshaler does.
  ComPtr<IUnknown> system;
  ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, system.put()), S_OK);
  ComPtr<IMarshal> system_marshal;
  ASSERT_EQ(system.query(system_marshal), S_OK);
  CLSID ours{}, theirs{};
  // Both marshalers get the same arguments and their answers are compared, so the test needs no
  // class ID of its own.
  ASSERT_EQ(marshal->GetUnmarshalClass(__uuidof(IUnknown), subject.object.get(), MSHCTX_INPROC, nullptr,
                                       MSHLFLAGS_NORMAL, &ours),
            S_OK);
  ASSERT_EQ(system_marshal->GetUnmarshalClass(__uuidof(IUnknown), subject.object.get(), MSHCTX_INPROC, nullptr,
                                              MSHLFLAGS_NORMAL, &theirs),
            S_OK);
  EXPECT_EQ(ours, theirs);
}

// The case name becomes the end of the test name, as in
// AllObjects/Identity.EveryInterfaceLeadsToOneIdentity/stream, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllObjects, Identity, testing::ValuesIn(object_cases()),
                         [](const testing::TestParamInfo<ObjectCase>& info) { return info.param.name; });

TEST(IdentityLifetime, ReleaseReachesZeroOnceAndWeakReferencesThenResolveToNothing) {
  // A raw pointer, since the test makes the last Release itself. Every smart pointer to the
  // factory must be reset before the counts are read.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(
      camera_library().get_class_object(kCameraClassId, __uuidof(IClassFactory), reinterpret_cast<void**>(&factory)),
      S_OK);
  ComPtr<IWeakReferenceSource> source;
  ASSERT_EQ(factory->QueryInterface(__uuidof(IWeakReferenceSource), reinterpret_cast<void**>(source.put())), S_OK);
  ComPtr<IWeakReference> weak;
  ASSERT_EQ(source->GetWeakReference(weak.put()), S_OK);
  source.reset();

  ComPtr<IInspectable> resolved;
  ASSERT_EQ(weak->Resolve(__uuidof(IClassFactory), resolved.put()), S_OK);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(identity_of(resolved.get()).get(), identity_of(factory).get());
  resolved.reset();

  // One reference is left from get_class_object, and the weak reference adds none: AddRef gives 2,
  // then the releases give 1 and 0.
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->Release(), 0u);  // freed here

  IInspectable* gone = reinterpret_cast<IInspectable*>(0x1234);
  // Resolving a dead object succeeds with a null pointer, so callers must test the pointer and not
  // the result code.
  EXPECT_EQ(weak->Resolve(__uuidof(IClassFactory), &gone), S_OK);
  EXPECT_EQ(gone, nullptr);
}

}  // namespace
}  // namespace veilcaster::camera::test
