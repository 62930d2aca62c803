#include "standins/CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds one reference and gives it up at scope end, so a failing assertion
// does not leak into the next case's counts.
struct Owned {
  // Takes over a reference the caller already holds and adds no retain of its own.
  explicit Owned(CFTypeRef object) : ref(object) {}
  // Holding a null reference is harmless here, since the first test shows CFRelease(nullptr) is
  // accepted.
  ~Owned() { CFRelease(ref); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // Copying is deleted because two holders of one reference would release it twice.
  CFTypeRef ref;
};

// Returns a string with one reference that the caller must release, usually by wrapping it in
// Owned.
CFStringRef NewString(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

std::string Text(CFTypeRef string)
{
  const char* text = CFStringGetCStringPtr(static_cast<CFStringRef>(string), kCFStringEncodingUTF8);
  // Building a std::string from a null char pointer is undefined, so a missing pointer becomes a
  // visible "<null>" that fails the comparison cleanly.
  return text ? text : "<null>";
}

TEST(CFObjects, RetainAndReleaseCountReferencesAndNullIsHarmless)
{
  CFStringRef string = NewString("abc");
  // A freshly created string starts with exactly one reference.
  EXPECT_EQ(CFGetRetainCount(string), 1);
  EXPECT_EQ(CFRetain(string), string);
  EXPECT_EQ(CFGetRetainCount(string), 2);
  CFRelease(string);
  EXPECT_EQ(CFGetRetainCount(string), 1);
  // This second release drops the count to zero and frees the string, so it is not read again.
  CFRelease(string);

  // Null is passed straight through by retain, ignored by release and has type id 0.
  EXPECT_EQ(CFRetain(nullptr), nullptr);
  CFRelease(nullptr);
  EXPECT_EQ(CFGetTypeID(nullptr), 0u);
}

// CFSTR with the same literal yields one shared object, and releases on it do not free it.
TEST(CFObjects, ConstantStringsAreInternedAndNeverFreed)
{
  CFStringRef key = CFSTR("version");
  EXPECT_EQ(key, CFSTR("version"));
  // Two releases would bring an ordinary object with one reference to zero, yet the text is still
  // readable afterwards.
  CFRelease(key);
  CFRelease(key);
  EXPECT_EQ(Text(key), "version");
}

TEST(CFStrings, CopyOutFailsCleanlyWhenTheBufferIsTooSmall)
{
  Owned string(NewString("Quorvel"));
  char buffer[8];
  // "Quorvel" is 7 bytes plus the terminator, so an 8-byte buffer is exactly enough.
  ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(string.ref), buffer, sizeof buffer, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "Quorvel");
  char small[7] = "xxxxxx";
  // With 7 bytes there is no room for the terminator, so the call fails and leaves an empty string
  // rather than a cut-off one.
  EXPECT_FALSE(CFStringGetCString(static_cast<CFStringRef>(string.ref), small, sizeof small, kCFStringEncodingUTF8));
  EXPECT_EQ(small[0], '\0');
  // A null string is refused rather than read.
  EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
}

TEST(CFStrings, LengthCountsCharactersNotBytes)
{
  Owned ascii(NewString("abc"));
  Owned accented(NewString("d\xC3\xA9j\xC3\xA0"));   // 4 characters, 6 bytes
  Owned astral(NewString("\xF0\x9F\x8E\xB5"));        // 1 character outside the basic plane
  EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(ascii.ref)), 3);
  EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(accented.ref)), 4);
  // The 4-byte UTF-8 sequence counts as 2, so length is measured in UTF-16 code units, and a
  // character outside the basic plane takes a surrogate pair.
  EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(astral.ref)), 2);
}

TEST(CFNumbers, ConversionsReportLossAndRefuseUnknownTypes)
{
  const SInt32 packedVersion = 0x10500;
  Owned integer(CFNumberCreate(nullptr, kCFNumberSInt32Type, &packedVersion));
  const double fraction = 2.5;
  Owned real(CFNumberCreate(nullptr, kCFNumberFloat64Type, &fraction));
  const SInt64 wide = SInt64(1) << 40;
  Owned large(CFNumberCreate(nullptr, kCFNumberSInt64Type, &wide));
  // Casts an Owned reference back to a number for the calls below.
  auto number = [](const Owned& o) { return static_cast<CFNumberRef>(o.ref); };

  SInt32 asInt = 0;
  EXPECT_TRUE(CFNumberGetValue(number(integer), kCFNumberSInt32Type, &asInt));
  EXPECT_EQ(asInt, 0x10500);
  double asDouble = 0;
  // An integer converts to a double without loss, so the call reports success.
  EXPECT_TRUE(CFNumberGetValue(number(integer), kCFNumberFloat64Type, &asDouble));
  EXPECT_EQ(asDouble, 0x10500);
  // 2.5 cannot be held by an SInt32: the call returns false for the lost fraction but still stores
  // the truncated 2.
  EXPECT_FALSE(CFNumberGetValue(number(real), kCFNumberSInt32Type, &asInt));
  EXPECT_EQ(asInt, 2);
  // 2 to the 40th is outside the SInt32 range, so the conversion reports failure.
  EXPECT_FALSE(CFNumberGetValue(number(large), kCFNumberSInt32Type, &asInt));
  // Type code 99 is unknown, so reading fails and creating a number with it returns null.
  EXPECT_FALSE(CFNumberGetValue(number(integer), 99, &asInt));
  EXPECT_EQ(CFNumberCreate(nullptr, 99, &packedVersion), nullptr);
  EXPECT_TRUE(CFNumberIsFloatType(number(real)));
  EXPECT_FALSE(CFNumberIsFloatType(number(integer)));
}

TEST(CFData, CopiesTheBytesItIsGiven)
{
  UInt8 bytes[3] = {1, 2, 3};
  Owned data(CFDataCreate(nullptr, bytes, 3));
  // Changing the caller's array after creation must not show through, because the data object
  // holds its own copy.
  bytes[0] = 9;
  auto ref = static_cast<CFDataRef>(data.ref);
  ASSERT_EQ(CFDataGetLength(ref), 3);
  EXPECT_EQ(CFDataGetBytePtr(ref)[0], 1);
  // A null pointer with length 0 is accepted and gives an empty data object.
  Owned empty(CFDataCreate(nullptr, nullptr, 0));
  EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(empty.ref)), 0);
  // A null pointer with a nonzero length is refused with null, since there would be nothing to
  // copy.
  EXPECT_EQ(CFDataCreate(nullptr, nullptr, 4), nullptr);
}

TEST(CFData, TakesBytesHandedOverWithoutCopyingAndFreesThem)
{
  auto* bytes = static_cast<UInt8*>(std::malloc(3));
  bytes[0] = 4;
  bytes[1] = 5;
  bytes[2] = 6;
  Owned data(CFDataCreateWithBytesNoCopy(nullptr, bytes, 3, kCFAllocatorMalloc));  // freed on release
  auto ref = static_cast<CFDataRef>(data.ref);
  // The object exposes the very buffer it was handed, which shows no copy was made.
  EXPECT_EQ(CFDataGetBytePtr(ref), bytes);
  EXPECT_EQ(CFDataGetLength(ref), 3);
  const UInt8 same[3] = {4, 5, 6};
  Owned copy(CFDataCreate(nullptr, same, 3));
  // Equality compares the bytes, not the storage, so the no-copy object equals a copied one with
  // the same content.
  EXPECT_TRUE(CFEqual(data.ref, copy.ref));
  // A null buffer with a nonzero length is refused here too.
  EXPECT_EQ(CFDataCreateWithBytesNoCopy(nullptr, nullptr, 2, kCFAllocatorMalloc), nullptr);
}

// Gives every test a fresh, empty dictionary whose keys and values are retained and compared with
// the CF type callbacks.
class CFDictionaryTest : public ::testing::Test {
 protected:
  // Releasing the dictionary also releases every value still in it, which the retain counts in the
  // tests depend on.
  void TearDown() override { CFRelease(dictionary); }
  // The member initializer runs once per test object, so no state carries from one case to the
  // next.
  CFMutableDictionaryRef dictionary =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
};

TEST_F(CFDictionaryTest, KeysMatchByValueAndValuesAreRetainedUntilReplacedOrFreed)
{
  CFStringRef value = NewString("first");
  CFDictionarySetValue(dictionary, CFSTR("name"), value);
  // One reference from NewString and one retained by the dictionary.
  EXPECT_EQ(CFGetRetainCount(value), 2);

  Owned sameKey(NewString("name"));  // another object with the same text
  // A different string object with the same text finds the entry, so keys are compared by value,
  // not by pointer.
  EXPECT_EQ(CFDictionaryGetValue(dictionary, sameKey.ref), value);

  // Replacing a value with itself must not free it on the way.
  CFDictionarySetValue(dictionary, sameKey.ref, value);
  // Had the old value been released before the new one was retained, the count would have passed
  // through zero here and freed the string.
  EXPECT_EQ(CFGetRetainCount(value), 2);
  EXPECT_EQ(CFDictionaryGetCount(dictionary), 1);

  Owned second(NewString("second"));
  CFDictionarySetValue(dictionary, CFSTR("name"), second.ref);
  // Replacing the value releases the old one back to the reference this test owns.
  EXPECT_EQ(CFGetRetainCount(value), 1);
  EXPECT_EQ(Text(CFDictionaryGetValue(dictionary, CFSTR("name"))), "second");
  // Drops the last reference to the first value, which the dictionary no longer holds.
  CFRelease(value);
}

TEST_F(CFDictionaryTest, AddKeepsTheFirstValueAndRemoveReleasesIt)
{
  Owned first(NewString("a"));
  Owned other(NewString("b"));
  CFDictionaryAddValue(dictionary, CFSTR("k"), first.ref);
  // Adding under a key that is already present changes nothing, so the first value stays.
  CFDictionaryAddValue(dictionary, CFSTR("k"), other.ref);
  EXPECT_EQ(CFDictionaryGetValue(dictionary, CFSTR("k")), first.ref);
  CFDictionaryRemoveValue(dictionary, CFSTR("k"));
  // Removing the entry gives back the dictionary's reference, leaving only Owned's.
  EXPECT_EQ(CFGetRetainCount(first.ref), 1);
  EXPECT_FALSE(CFDictionaryContainsKey(dictionary, CFSTR("k")));
  // Removing a missing key is a no-op and must not fail.
  CFDictionaryRemoveValue(dictionary, CFSTR("absent"));
  const void* out = reinterpret_cast<const void*>(0x1);
  // The out pointer starts non-null, so only the false return shows the key is gone.
  EXPECT_FALSE(CFDictionaryGetValueIfPresent(dictionary, CFSTR("k"), &out));
}

TEST_F(CFDictionaryTest, KeysAndValuesComeBackInInsertionOrder)
{
  const SInt32 one = 1, two = 2;
  Owned n1(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
  Owned n2(CFNumberCreate(nullptr, kCFNumberSInt32Type, &two));
  CFDictionarySetValue(dictionary, CFSTR("z"), n1.ref);
  CFDictionarySetValue(dictionary, CFSTR("a"), n2.ref);
  const void* keys[2];
  const void* values[2];
  CFDictionaryGetKeysAndValues(dictionary, keys, values);
  // "z" was inserted first and comes back first, so the order follows insertion and is not sorted
  // by key.
  EXPECT_EQ(Text(keys[0]), "z");
  EXPECT_EQ(values[1], n2.ref);
}

TEST_F(CFDictionaryTest, AMutableCopyRetainsTheSameValuesAndChangesApart)
{
  Owned value(NewString("v"));
  CFDictionarySetValue(dictionary, CFSTR("k"), value.ref);
  CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, dictionary);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(CFDictionaryGetValue(copy, CFSTR("k")), value.ref);
  // Owned, the original dictionary and the copy each hold one reference: 1 + 1 + 1 = 3.
  EXPECT_EQ(CFGetRetainCount(value.ref), 3);
  CFDictionaryRemoveValue(copy, CFSTR("k"));
  // Removing the key from the copy leaves the original untouched.
  EXPECT_EQ(CFDictionaryGetValue(dictionary, CFSTR("k")), value.ref);
  CFRelease(copy);
  // Freeing the copy releases its reference: 3 - 1 = 2.
  EXPECT_EQ(CFGetRetainCount(value.ref), 2);
  // A string handed in where a dictionary is expected is refused with null.
  EXPECT_EQ(CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(value.ref)), nullptr);
}

TEST(CFDictionaries, WithoutCallBacksHoldPlainPointersComparedByIdentity)
{
  Owned dictionary(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
  // Owned stores a const CFTypeRef, so the const must be cast away to mutate the dictionary.
  auto mutableDictionary = static_cast<CFMutableDictionaryRef>(const_cast<void*>(dictionary.ref));
  static int marker;
  char key[] = "k";
  CFDictionarySetValue(mutableDictionary, key, &marker);
  EXPECT_EQ(CFDictionaryGetValue(mutableDictionary, key), &marker);
  char sameText[] = "k";
  // Without callbacks keys are compared by address, so a separate array with the same text misses.
  EXPECT_EQ(CFDictionaryGetValue(mutableDictionary, sameText), nullptr);
}

TEST(CFArrays, RetainElementsAndAnswerNullOutsideTheirBounds)
{
  CFStringRef element = NewString("midiOut");
  const void* values[] = {element};
  CFArrayRef array = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  // The count stays above zero because the array retained the element, so the string is still
  // valid below.
  CFRelease(element);  // the array keeps it alive
  ASSERT_EQ(CFArrayGetCount(array), 1);
  EXPECT_EQ(Text(CFArrayGetValueAtIndex(array, 0)), "midiOut");
  // Reads past the end and at a negative index give null instead of touching memory.
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
  CFRelease(array);

  CFMutableArrayRef growing = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  Owned a(NewString("a"));
  CFArrayAppendValue(growing, a.ref);
  CFArrayAppendValue(growing, a.ref);
  // Owned's reference plus one retain for each of the two appends.
  EXPECT_EQ(CFGetRetainCount(a.ref), 3);
  CFArrayRemoveValueAtIndex(growing, 0);
  // Index 5 is out of range and is ignored, so the count stays at 1.
  CFArrayRemoveValueAtIndex(growing, 5);
  EXPECT_EQ(CFArrayGetCount(growing), 1);
  CFRelease(growing);
  // Freeing the array releases the remaining appended reference.
  EXPECT_EQ(CFGetRetainCount(a.ref), 1);
}

TEST(CFURLs, PathComesBackOnlyWhenItFits)
{
  const char path[] = "/tmp/some folder";
  Owned url(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path),
                                                    CFIndex(std::strlen(path)), true));
  auto ref = static_cast<CFURLRef>(url.ref);
  UInt8 buffer[64];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(ref, true, buffer, sizeof buffer));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), path);
  // A buffer of exactly strlen bytes has no room for the terminator, so the call fails.
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(ref, true, buffer, CFIndex(std::strlen(path))));
  EXPECT_TRUE(CFURLHasDirectoryPath(ref));
  // The path comes back without an added trailing slash even though the URL is a directory.
  Owned asString(CFURLCopyFileSystemPath(ref, kCFURLPOSIXPathStyle));
  EXPECT_EQ(Text(asString.ref), path);
  // Null bytes with a nonzero length are refused with null.
  EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 3, false), nullptr);
}

std::string ResourcesPath(CFBundleRef bundle)
{
  CFURLRef url = CFBundleCopyResourcesDirectoryURL(bundle);
  if (!url) return "<none>";
  char path[1024];
  const bool fits = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path);
  // The URL came from a Copy call, so this function owns it and releases it before returning.
  CFRelease(url);
  return fits ? path : "<too long>";
}

TEST(CFBundles, RegisteredBundleIsFoundByIdentifierWithItsResourcesFolder)
{
  // The folder is given with a trailing slash, and the resources path below still joins it with a
  // single slash.
  CFBundleRef registered = QlmCFBundleRegister("com.example.registry-test", "/opt/Example.bundle/", "/opt/Example.bundle/x.so");
  CFBundleRef found = CFBundleGetBundleWithIdentifier(CFSTR("com.example.registry-test"));
  ASSERT_EQ(found, registered);
  EXPECT_EQ(Text(CFBundleGetIdentifier(found)), "com.example.registry-test");
  // The resources folder is the bundle folder with "Resources" appended.
  EXPECT_EQ(ResourcesPath(found), "/opt/Example.bundle/Resources");

  // A second registration re-points the same bundle object.
  QlmCFBundleRegister("com.example.registry-test", "/srv/Moved.bundle", nullptr);
  // Re-registering changed the object the earlier pointer refers to, and the path without a
  // trailing slash still gets one separator.
  EXPECT_EQ(ResourcesPath(found), "/srv/Moved.bundle/Resources");
  // The second registration gave no executable, so there is no executable URL.
  EXPECT_EQ(CFBundleCopyExecutableURL(found), nullptr);

  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.example.unknown")), nullptr);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(nullptr), nullptr);
  // An empty identifier is refused with null.
  EXPECT_EQ(QlmCFBundleRegister("", "/x", nullptr), nullptr);
}

TEST(CFBundles, MainBundleNamesTheHostUntilCleared)
{
  // Sets process-wide state read by CFBundleGetMainBundle.
  QlmCFBundleSetMainIdentifier("com.example.host");
  CFBundleRef main = CFBundleGetMainBundle();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(Text(CFBundleGetIdentifier(main)), "com.example.host");
  EXPECT_EQ(ResourcesPath(main), "<none>");  // known by name only, no folder
  // Passing null clears the main bundle, so later cases again see none.
  QlmCFBundleSetMainIdentifier(nullptr);
  EXPECT_EQ(CFBundleGetMainBundle(), nullptr);
}

TEST(SystemServices, SystemVersionIsAnsweredAndOtherSelectorsLeaveTheValue)
{
  SInt32 version = -1;
  EXPECT_EQ(Gestalt(gestaltSystemVersion, &version), noErr);
  // The test requires only a value of at least 0x1050, not an exact one.
  EXPECT_GE(version, 0x1050);
  SInt32 untouched = 42;
  // This selector is treated as unknown: the call returns an error and leaves the output as it
  // was.
  EXPECT_NE(Gestalt(0x61626364, &untouched), noErr);
  EXPECT_EQ(untouched, 42);
}

}  // namespace
