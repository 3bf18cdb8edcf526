// BArchivable: an object that can write itself into a message (Archive) and
// be rebuilt from one (instantiate_object), through a registry that maps the
// archive's string field "class" to the function that builds that class.
// Threads: the registry is locked; any thread may register or instantiate.
#pragma once

#include "platform/SupportDefs.h"

class BMessage;

class BArchivable {
 public:
  BArchivable() = default;
  explicit BArchivable(BMessage* from);
  virtual ~BArchivable();

  // Adds the string field "class" with this object's class name (the
  // dynamic type's name without namespaces), unless "class" already holds
  // that name: a class that adds "class" itself first keeps a single value.
  virtual status_t Archive(BMessage* into, bool deep = true) const;
  static BArchivable* Instantiate(BMessage* from);
};

typedef BArchivable* (*instantiation_func)(BMessage* archive);

// Registers the function that builds className. Registering the same
// function again is harmless; another function for a registered name gives
// B_NAME_IN_USE.
status_t register_instantiation_func(const char* className, instantiation_func function);
status_t unregister_instantiation_func(const char* className);
instantiation_func find_instantiation_func(const char* className);
// The function for the first value of the archive's "class" field that has
// one (an archive may name its class and then its bases).
instantiation_func find_instantiation_func(BMessage* archive);

// Builds the object an archive describes; nullptr when the archive has no
// "class" or names no registered class, or when the class refuses it.
BArchivable* instantiate_object(BMessage* archive);

// Whether the archive's "class" field names className.
bool validate_instantiation(BMessage* archive, const char* className);

// Registers a class at static initialisation:
//   static BArchivableRegistrar sRegistrar("GCatalog", GCatalog::Instantiate);
// Placed in a static library, the registrar runs only when its object file is
// linked in: put it in the class's own source file (which its users pull in),
// or call register_instantiation_func at start-up.
class BArchivableRegistrar {
 public:
  BArchivableRegistrar(const char* className, instantiation_func function);
};
