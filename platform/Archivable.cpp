/*
 * Turns objects into messages and back through a table of class names and builder functions.
 * Archive() writes the dynamic type's name into the "class" field; instantiate_object() walks that
 * field, takes the first name with a registered function and hands it the whole archive. The table
 * is a single one for the process, and its mutex is held only for a lookup or change, so a builder
 * runs unlocked and may itself use the registry.
 */
#include "platform/Archivable.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <typeinfo>

#include "platform/Message.h"

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, instantiation_func> functions;
};

// Built on first use, so registrars in any static initialiser find it.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::string ClassNameOf(const BArchivable& object) {
  const char* mangled = typeid(object).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
  // The demangler allocates with malloc, so the buffer goes back through free, which also accepts
  // the null of a failed call.
  free(demangled);
  // Archives name a class without its namespaces ("GCatalog", not
  // "tandro::GCatalog"), as the platform's class names have none.
  size_t separator = name.rfind("::");
  // A template's name is kept whole, since its last "::" may lie inside the arguments: "Box<a::B>"
  // would be cut to "B>".
  if (separator != std::string::npos && name.find('<') == std::string::npos)
    name.erase(0, separator + 2);
  return name;
}

}  // namespace

BArchivable::BArchivable(BMessage* from) {}

BArchivable::~BArchivable() = default;

status_t BArchivable::Archive(BMessage* into, bool deep) const {
  if (into == nullptr) return B_BAD_VALUE;
  std::string name = ClassNameOf(*this);
  std::string existing;
  // Looks at each value, not just the first, as the field may already hold several names.
  for (int32 i = 0; into->FindString("class", i, &existing) == B_OK; i++) {
    if (existing == name) return B_OK;
  }
  return into->AddString("class", name);
}

BArchivable* BArchivable::Instantiate(BMessage* from) { return nullptr; }

status_t register_instantiation_func(const char* className, instantiation_func function) {
  if (className == nullptr || function == nullptr) return B_BAD_VALUE;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // emplace leaves an existing entry untouched, so a refused second function does not displace the
  // first.
  auto [it, added] = registry.functions.emplace(className, function);
  if (!added && it->second != function) return B_NAME_IN_USE;
  return B_OK;
}

status_t unregister_instantiation_func(const char* className) {
  if (className == nullptr) return B_BAD_VALUE;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.functions.erase(className) == 1 ? B_OK : B_NAME_NOT_FOUND;
}

instantiation_func find_instantiation_func(const char* className) {
  if (className == nullptr) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.functions.find(className);
  return it == registry.functions.end() ? nullptr : it->second;
}

instantiation_func find_instantiation_func(BMessage* archive) {
  if (archive == nullptr) return nullptr;
  const char* className;
  // With the values "Derived" and "Base" and only "Base" registered, the first pass finds nothing
  // and the second returns Base's function. The loop ends at the first index without a string.
  for (int32 i = 0; archive->FindString("class", i, &className) == B_OK; i++) {
    instantiation_func function = find_instantiation_func(className);
    if (function != nullptr) return function;
  }
  return nullptr;
}

BArchivable* instantiate_object(BMessage* archive) {
  instantiation_func function = find_instantiation_func(archive);
  return function == nullptr ? nullptr : function(archive);
}

bool validate_instantiation(BMessage* archive, const char* className) {
  if (archive == nullptr || className == nullptr) return false;
  const char* name;
  for (int32 i = 0; archive->FindString("class", i, &name) == B_OK; i++) {
    if (strcmp(name, className) == 0) return true;
  }
  return false;
}

BArchivableRegistrar::BArchivableRegistrar(const char* className, instantiation_func function) {
  register_instantiation_func(className, function);
}
