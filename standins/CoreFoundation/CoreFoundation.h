#pragma once
// A small reference-counted object kit with the calling conventions of the
// platform's CoreFoundation: strings (UTF-8), numbers, data, dictionaries,
// arrays, file URLs and a bundle registry. Plug-in and host both link the one
// shared library that implements it, so they see the same bundle registry.
//
// Ownership follows the platform's naming rule: a function with Create or Copy
// in its name hands the caller one reference, to be given up with CFRelease;
// Get functions lend an object that the caller must not release.
//
// Every function is safe to call from any thread. Reference counts are atomic;
// mutable containers are not synchronised, as on the platform.

#include "standins/CoreFoundation/MacTypes.h"

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef UInt32 CFStringEncoding;

typedef const void* CFTypeRef;
typedef CFTypeRef CFPropertyListRef;
typedef const struct QlmCFAllocator* CFAllocatorRef;
typedef const struct QlmCFString* CFStringRef;
typedef struct QlmCFString* CFMutableStringRef;
typedef const struct QlmCFNumber* CFNumberRef;
typedef const struct QlmCFData* CFDataRef;
typedef const struct QlmCFDictionary* CFDictionaryRef;
typedef struct QlmCFDictionary* CFMutableDictionaryRef;
typedef const struct QlmCFArray* CFArrayRef;
typedef struct QlmCFArray* CFMutableArrayRef;
typedef const struct QlmCFURL* CFURLRef;
typedef struct QlmCFBundle* CFBundleRef;

// Allocators are accepted and ignored: every object comes from the C++ heap.
extern const CFAllocatorRef kCFAllocatorDefault;
// The deallocator of bytes from malloc handed over to a CFData.
extern const CFAllocatorRef kCFAllocatorMalloc;

// ---- any object ----
CFTypeRef CFRetain(CFTypeRef object);           // null is refused: returns null
void CFRelease(CFTypeRef object);               // null is ignored
CFIndex CFGetRetainCount(CFTypeRef object);     // 0 for null
CFTypeID CFGetTypeID(CFTypeRef object);         // 0 for null
Boolean CFEqual(CFTypeRef a, CFTypeRef b);      // by value for strings, numbers, data, URLs
CFHashCode CFHash(CFTypeRef object);

// ---- strings ----
enum : CFStringEncoding { kCFStringEncodingUTF8 = 0x08000100, kCFStringEncodingASCII = 0x0600 };
CFTypeID CFStringGetTypeID();
CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding, Boolean isExternalRepresentation);
// Length in characters (UTF-16 code units, as on the platform).
CFIndex CFStringGetLength(CFStringRef);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding);
// Copies the NUL-terminated text; false (buffer untouched past byte 0) when it
// does not fit in bufferSize bytes with its terminator.
Boolean CFStringGetCString(CFStringRef, char* buffer, CFIndex bufferSize, CFStringEncoding);
// The text when it is available without conversion (always, here).
const char* CFStringGetCStringPtr(CFStringRef, CFStringEncoding);
// A constant, process-lifetime string; retain and release do nothing to it.
CFStringRef QlmCFStringMakeConstant(const char* text);
#define CFSTR(text) QlmCFStringMakeConstant("" text "")

// ---- numbers ----
typedef CFIndex CFNumberType;
enum : CFIndex {
  kCFNumberSInt8Type = 1, kCFNumberSInt16Type = 2, kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4, kCFNumberFloat32Type = 5, kCFNumberFloat64Type = 6,
  kCFNumberIntType = 9, kCFNumberLongType = 10, kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13
};
CFTypeID CFNumberGetTypeID();
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType, const void* value);  // null for an unknown type
// Converts to the asked type; false when the conversion is lossy (the value is
// still written, as on the platform) or the type is unknown (nothing written).
Boolean CFNumberGetValue(CFNumberRef, CFNumberType, void* value);
Boolean CFNumberIsFloatType(CFNumberRef);

// ---- data ----
CFTypeID CFDataGetTypeID();
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length);
// Takes bytes from malloc over without copying them and frees them when it
// goes (the stand-in frees with free() whatever deallocator is named; pass
// kCFAllocatorMalloc, as the platform needs).
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const UInt8* bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator);
CFIndex CFDataGetLength(CFDataRef);
const UInt8* CFDataGetBytePtr(CFDataRef);

// ---- dictionaries ----
// Call-back records select the ownership of keys and values; only the two
// standard records below are recognised: with them the dictionary retains its
// keys and values and compares keys with CFEqual; with null it holds plain
// pointers compared by identity.
struct CFDictionaryKeyCallBacks { CFIndex version; const void* reserved[5]; };
struct CFDictionaryValueCallBacks { CFIndex version; const void* reserved[4]; };
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
CFTypeID CFDictionaryGetTypeID();
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*);
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*);
// A mutable dictionary holding the same keys and values, with the same
// callbacks; null when the original is not a dictionary.
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDictionaryRef original);
CFIndex CFDictionaryGetCount(CFDictionaryRef);
const void* CFDictionaryGetValue(CFDictionaryRef, const void* key);  // null when absent
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef, const void* key, const void** value);
Boolean CFDictionaryContainsKey(CFDictionaryRef, const void* key);
void CFDictionarySetValue(CFMutableDictionaryRef, const void* key, const void* value);  // add or replace
void CFDictionaryAddValue(CFMutableDictionaryRef, const void* key, const void* value);  // only when absent
void CFDictionaryRemoveValue(CFMutableDictionaryRef, const void* key);
// Fills keys and values (either may be null) in insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef, const void** keys, const void** values);

// ---- arrays ----
struct CFArrayCallBacks { CFIndex version; const void* reserved[4]; };
extern const CFArrayCallBacks kCFTypeArrayCallBacks;  // retain elements; null: plain pointers
CFTypeID CFArrayGetTypeID();
CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks*);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks*);
CFIndex CFArrayGetCount(CFArrayRef);
const void* CFArrayGetValueAtIndex(CFArrayRef, CFIndex index);  // null outside 0..count-1
void CFArrayAppendValue(CFMutableArrayRef, const void* value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef, CFIndex index);

// ---- file URLs ----
typedef CFIndex CFURLPathStyle;
enum : CFIndex { kCFURLPOSIXPathStyle = 0 };
CFTypeID CFURLGetTypeID();
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* path, CFIndex length,
                                                 Boolean isDirectory);
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle, Boolean isDirectory);
// Writes the NUL-terminated path; false when it does not fit in maxLength bytes.
Boolean CFURLGetFileSystemRepresentation(CFURLRef, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxLength);
CFStringRef CFURLCopyFileSystemPath(CFURLRef, CFURLPathStyle);
Boolean CFURLHasDirectoryPath(CFURLRef);

// ---- bundles ----
// A bundle here is a folder: <bundle>/Resources holds its resources and the
// executable is the module the loader names. Bundles exist only once a loader
// registers them; they live until the process ends.
CFTypeID CFBundleGetTypeID();
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);  // null when unknown
CFBundleRef CFBundleGetMainBundle();                                  // null until registered
CFStringRef CFBundleGetIdentifier(CFBundleRef);                       // null for a bundle without one
CFURLRef CFBundleCopyBundleURL(CFBundleRef);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef);
CFURLRef CFBundleCopyExecutableURL(CFBundleRef);                      // null without an executable

// Our own registration calls, made by whoever loads a bundle.
// Registers (or re-points) the bundle with this identifier; the executable
// path may be null or empty. Returns the bundle.
CFBundleRef QlmCFBundleRegister(const char* identifier, const char* bundleFolder, const char* executablePath);
// Makes the main bundle the one with this identifier (the host program's own
// identity); registered without a folder when unknown. Null or "" clears it.
void QlmCFBundleSetMainIdentifier(const char* identifier);
// Name of the resources folder inside a bundle folder.
#define QLM_BUNDLE_RESOURCES_FOLDER "Resources"

// ---- the few system services the framework asks of the platform ----
enum : OSType { gestaltSystemVersion = 0x73797376 /* 'sysv' */ };
// Answers gestaltSystemVersion with the version this stand-in presents
// (0x1070); any other selector fails with -5551 and leaves *response alone.
OSErr Gestalt(OSType selector, SInt32* response);
