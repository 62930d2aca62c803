#pragma once
// A Component Manager of our own: components are entry functions registered
// with a description; opening one makes an instance whose calls reach the
// entry as a selector and a block of arguments.
//
// Argument block: `what` is the selector; params[i] holds the i-th argument
// of the call, in call order, one 8-byte word each (pointers and integers as
// integers, a float by its bit pattern in the low 32 bits). The instance
// itself is not in the block, except for open and close, whose only argument
// (params[0]) is the instance being opened or closed. ComponentArg<T> reads an
// argument back in its type.
//
// The entry is called with the block and the instance storage (null at open).
// Registry calls are thread-safe; calls on one instance are not serialised
// here (units serialise their own selectors).

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "standins/CoreFoundation/MacTypes.h"

typedef SInt32 ComponentResult;
typedef struct QlmComponent* Component;
typedef struct QlmComponentInstance* ComponentInstance;

struct ComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
};
static_assert(sizeof(ComponentDescription) == 20, "component description is 20 bytes");

struct ComponentParameters {
  UInt8 flags;
  UInt8 paramSize;  // bytes of arguments: 8 x count
  SInt16 what;
  UInt32 padding;
  intptr_t params[1];  // variable length
};

typedef ComponentResult (*ComponentRoutineProcPtr)(ComponentParameters* params, void* storage);

enum : SInt16 {
  kComponentOpenSelect = -1,
  kComponentCloseSelect = -2,
  kComponentCanDoSelect = -3,
  kComponentVersionSelect = -4,
};

enum : ComponentResult {
  badComponentInstance = SInt32(0x80008001),
  badComponentSelector = SInt32(0x80008002),
  invalidComponentID = -3000,
  couldNotOpenComponent = -3001,  // our own: the entry refused open
};

template <typename T>
T ComponentArg(const ComponentParameters* block, int index)
{
  const intptr_t word = block->params[index];
  if constexpr (std::is_pointer<T>::value) {
    return reinterpret_cast<T>(word);
  } else if constexpr (std::is_same<T, Float32>::value) {
    const UInt32 bits = UInt32(uintptr_t(word));
    Float32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  } else {
    return static_cast<T>(word);
  }
}

template <typename T>
intptr_t ComponentWord(T value)
{
  if constexpr (std::is_pointer<T>::value) {
    return reinterpret_cast<intptr_t>(value);
  } else if constexpr (std::is_same<T, Float32>::value) {
    UInt32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return intptr_t(bits);
  } else {
    return static_cast<intptr_t>(value);
  }
}

// Registers an entry under a description; name is copied. Returns null for a
// null entry.
Component RegisterComponentEntry(const ComponentDescription* description, ComponentRoutineProcPtr entry,
                                 const char* name);
// Removes a component; fails with invalidComponentID while instances are open.
OSErr UnregisterComponent(Component);
// Next registered component after `after` (null: the first) whose codes equal
// the looked-for ones; a 0 code matches any.
Component FindNextComponent(Component after, const ComponentDescription* lookingFor);
// Opens an instance: the entry gets kComponentOpenSelect; a nonzero result
// closes nothing (the instance never existed) and is returned.
OSErr OpenAComponent(Component, ComponentInstance* outInstance);
OSErr CloseComponent(ComponentInstance);
// Accepts a component or one of its instances (cast to Component), as
// bindings pass their own instance. Name, info and icon are not given.
OSErr GetComponentInfo(Component, ComponentDescription* outDescription, void* name, void* info, void* icon);
const char* QlmGetComponentName(Component);
void SetComponentInstanceStorage(ComponentInstance, void* storage);
void* GetComponentInstanceStorage(ComponentInstance);  // null for an unknown instance
Component QlmComponentOfInstance(ComponentInstance);
ComponentResult CallComponentCanDo(ComponentInstance, SInt16 selector);
ComponentResult GetComponentVersion(ComponentInstance);
// Sends any selector with up to 8 arguments; badComponentInstance for an
// instance that is not open.
ComponentResult QlmCallComponent(ComponentInstance, SInt16 selector, std::initializer_list<intptr_t> arguments);
