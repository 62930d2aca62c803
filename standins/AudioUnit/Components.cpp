// The component registry. Components and instances are owned by the registry
// and looked up by address under one lock, so a call on a closed or foreign
// instance is refused instead of reaching freed memory. The lock is held only
// for the lookup, never while an entry runs, so entries may call back in.

#include "standins/AudioUnit/Components.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One registered entry. openInstances counts instances opened and not yet closed;
// UnregisterComponent refuses while it is above zero, so an instance's component pointer stays
// valid for as long as the instance is in the registry.
struct QlmComponent {
  ComponentDescription description;
  ComponentRoutineProcPtr entry;
  std::string name;
  int openInstances = 0;
};

// The address of this record is the ComponentInstance handle given out. Storage starts null; the
// unit sets it with SetComponentInstanceStorage and it is handed to the entry on every later call.
struct QlmComponentInstance {
  QlmComponent* component;
  std::atomic<void*> storage{nullptr};
};

namespace {

class Registry {
 public:
  static Registry& Instance()
  {
    static auto* registry = new Registry();  // outlives static destructors of loaded modules
    return *registry;
  }

  // Guards both vectors and every openInstances count. It is released before any entry runs.
  std::mutex lock;
  // Records sit behind unique_ptr, so each record's address stays fixed while the vector grows or
  // shrinks; that address is the handle callers hold.
  std::vector<std::unique_ptr<QlmComponent>> components;
  std::vector<std::unique_ptr<QlmComponentInstance>> instances;

  // Caller holds the lock.
  QlmComponentInstance* FindInstance(const void* address)
  {
    // Lookup compares addresses only and never dereferences the handle, so a stale or foreign
    // pointer just yields null.
    for (auto& instance : instances)
      if (instance.get() == address) return instance.get();
    return nullptr;
  }
  QlmComponent* FindComponent(const void* address)
  {
    for (auto& component : components)
      if (component.get() == address) return component.get();
    return nullptr;
  }
};

// A wanted code of 0 is a wildcard: wanted 0 matches any actual code, while a nonzero wanted code
// matches only an equal one.
bool CodeMatches(OSType wanted, OSType actual) { return wanted == 0 || wanted == actual; }

ComponentResult Dispatch(ComponentRoutineProcPtr entry, void* storage, SInt16 selector,
                         std::initializer_list<intptr_t> arguments)
{
  // The head supplies params[0] and `more` supplies seven further words directly after it, giving
  // eight argument slots. Zero-initialising the block leaves unused slots at 0. For example, three
  // arguments give paramSize 24 and fill params[0..2].
  constexpr size_t kMaxArguments = 8;
  struct {
    ComponentParameters head;
    intptr_t more[kMaxArguments - 1];
  } block = {};
  // More than eight arguments are refused without calling the entry. The most paramSize can be is
  // 8 x 8 = 64, which fits in a UInt8.
  if (arguments.size() > kMaxArguments) return badComponentSelector;
  block.head.what = selector;
  block.head.paramSize = UInt8(arguments.size() * sizeof(intptr_t));
  intptr_t* words = block.head.params;
  size_t i = 0;
  for (intptr_t word : arguments) words[i++] = word;
  return entry(&block.head, storage);
}

}  // namespace

Component RegisterComponentEntry(const ComponentDescription* description, ComponentRoutineProcPtr entry,
                                 const char* name)
{
  // A null name is stored as an empty string. Registering the same description twice makes two
  // separate components.
  if (!description || !entry) return nullptr;
  auto component = std::make_unique<QlmComponent>();
  component->description = *description;
  component->entry = entry;
  component->name = name ? name : "";
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.components.push_back(std::move(component));
  return registry.components.back().get();
}

OSErr UnregisterComponent(Component component)
{
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  QlmComponent* found = registry.FindComponent(component);
  // An unknown handle and a component with open instances both give invalidComponentID.
  if (!found || found->openInstances > 0) return invalidComponentID;
  registry.components.erase(std::find_if(registry.components.begin(), registry.components.end(),
                                         [&](auto& c) { return c.get() == found; }));
  return noErr;
}

Component FindNextComponent(Component after, const ComponentDescription* lookingFor)
{
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Search runs in registration order. If `after` is not registered, the result is null; the
  // search does not restart from the beginning.
  auto it = registry.components.begin();
  if (after) {
    it = std::find_if(registry.components.begin(), registry.components.end(),
                      [&](auto& c) { return c.get() == after; });
    if (it == registry.components.end()) return nullptr;
    ++it;
  }
  for (; it != registry.components.end(); ++it) {
    const ComponentDescription& d = (*it)->description;
    // Only the three codes are compared; flags and mask are ignored. For example, looking for
    // {type 'aufx', sub 0, manu 0} matches every component of that type.
    if (!lookingFor || (CodeMatches(lookingFor->componentType, d.componentType) &&
                        CodeMatches(lookingFor->componentSubType, d.componentSubType) &&
                        CodeMatches(lookingFor->componentManufacturer, d.componentManufacturer)))
      return it->get();
  }
  return nullptr;
}

OSErr OpenAComponent(Component component, ComponentInstance* outInstance)
{
  // The out handle is cleared before any later failure, so on error it is always null.
  if (!outInstance) return invalidComponentID;
  *outInstance = nullptr;
  Registry& registry = Registry::Instance();
  QlmComponentInstance* instance = nullptr;
  ComponentRoutineProcPtr entry = nullptr;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    QlmComponent* found = registry.FindComponent(component);
    if (!found) return invalidComponentID;
    auto made = std::make_unique<QlmComponentInstance>();
    made->component = found;
    instance = made.get();
    entry = found->entry;
    ++found->openInstances;
    registry.instances.push_back(std::move(made));
  }
  const ComponentResult result = Dispatch(entry, nullptr, kComponentOpenSelect, {ComponentWord(instance)});
  // A failed open removes the instance and undoes the count. badComponentSelector is reported as
  // couldNotOpenComponent; any other code is returned unchanged.
  if (result != noErr) {
    std::lock_guard<std::mutex> guard(registry.lock);
    --instance->component->openInstances;
    registry.instances.erase(std::find_if(registry.instances.begin(), registry.instances.end(),
                                          [&](auto& i) { return i.get() == instance; }));
    return OSErr(result == badComponentSelector ? couldNotOpenComponent : result);
  }
  *outInstance = instance;
  return noErr;
}

OSErr CloseComponent(ComponentInstance instance)
{
  Registry& registry = Registry::Instance();
  ComponentRoutineProcPtr entry = nullptr;
  void* storage = nullptr;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    // Entry and storage are copied under the lock, and close is dispatched without it. The entry's
    // close result is ignored.
    QlmComponentInstance* found = registry.FindInstance(instance);
    if (!found) return OSErr(badComponentInstance);
    entry = found->component->entry;
    storage = found->storage.load();
  }
  Dispatch(entry, storage, kComponentCloseSelect, {ComponentWord(instance)});
  // The record is looked up again because it may have been removed while the lock was released.
  // Either way, noErr is returned.
  std::lock_guard<std::mutex> guard(registry.lock);
  QlmComponentInstance* found = registry.FindInstance(instance);
  if (found) {
    --found->component->openInstances;
    registry.instances.erase(std::find_if(registry.instances.begin(), registry.instances.end(),
                                          [&](auto& i) { return i.get() == found; }));
  }
  return noErr;
}

OSErr GetComponentInfo(Component component, ComponentDescription* outDescription, void*, void*, void*)
{
  if (!outDescription) return invalidComponentID;
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  QlmComponent* found = registry.FindComponent(component);
  // The handle may also be an instance; in that case its component's description is returned.
  if (!found) {
    QlmComponentInstance* instance = registry.FindInstance(component);
    found = instance ? instance->component : nullptr;
  }
  if (!found) return invalidComponentID;
  *outDescription = found->description;
  return noErr;
}

const char* QlmGetComponentName(Component component)
{
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  QlmComponent* found = registry.FindComponent(component);
  // The returned pointer belongs to the component's string and lasts only while the component
  // stays registered.
  return found ? found->name.c_str() : nullptr;
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage)
{
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  // An unknown instance is ignored.
  if (QlmComponentInstance* found = registry.FindInstance(instance)) found->storage.store(storage);
}

void* GetComponentInstanceStorage(ComponentInstance instance)
{
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  QlmComponentInstance* found = registry.FindInstance(instance);
  return found ? found->storage.load() : nullptr;
}

Component QlmComponentOfInstance(ComponentInstance instance)
{
  Registry& registry = Registry::Instance();
  std::lock_guard<std::mutex> guard(registry.lock);
  QlmComponentInstance* found = registry.FindInstance(instance);
  return found ? found->component : nullptr;
}

ComponentResult QlmCallComponent(ComponentInstance instance, SInt16 selector,
                                 std::initializer_list<intptr_t> arguments)
{
  Registry& registry = Registry::Instance();
  ComponentRoutineProcPtr entry = nullptr;
  void* storage = nullptr;
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    // Entry and storage are snapshotted under the lock, and the call is then made unlocked so the
    // entry can re-enter the registry.
    QlmComponentInstance* found = registry.FindInstance(instance);
    if (!found) return badComponentInstance;
    entry = found->component->entry;
    storage = found->storage.load();
  }
  return Dispatch(entry, storage, selector, arguments);
}

ComponentResult CallComponentCanDo(ComponentInstance instance, SInt16 selector)
{
  // The queried selector travels as the single argument word.
  return QlmCallComponent(instance, kComponentCanDoSelect, {ComponentWord(selector)});
}

ComponentResult GetComponentVersion(ComponentInstance instance)
{
  // No arguments are sent, so paramSize is 0.
  return QlmCallComponent(instance, kComponentVersionSelect, {});
}
