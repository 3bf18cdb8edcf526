/*
 * Keeps a selector's name, predicate and filter directories as its own heap strings, and turns
 * them into an archive, a query or a yes-or-no answer for one entry. The archive constructor and
 * Archive mirror each other field by field. GetQuery puts the directories into the platform query,
 * whereas GetGQuery leaves them out, so its results still have to be narrowed by directory. A null
 * or empty directory list means no restriction throughout.
 */
#include "store/SelectorListItem.h"

#include <cstdlib>
#include <cstring>

#include "platform/Entry.h"
#include "platform/FilterDirectory.h"
#include "platform/Message.h"
#include "platform/Path.h"
#include "platform/Query.h"
#include "selection/GQuery.h"

namespace {
// Registers the factory during static initialization, so that instantiate_object can find it by
// class name. The string must match the one Instantiate checks.
BArchivableRegistrar sRegistrar("SelectorListItem", SelectorListItem::Instantiate);
}

SelectorListItem::SelectorListItem(char* name, char* predicate)
    : name(name), predicate(predicate) {}

SelectorListItem::SelectorListItem(BMessage* archive) : BArchivable(archive) {
  if (archive == nullptr) return;
  const char* text = nullptr;
  if (archive->FindString("name", &text) == B_OK) name = strdup(text);
  if (archive->FindString("predicate", &text) == B_OK) predicate = strdup(text);
  // Reads the directories by index until one is missing, which keeps their order; an archive
  // without them leaves the list null.
  for (int32 i = 0; archive->FindString("filter directory", i, &text) == B_OK; i++)
    AddFilterDirectory(text);
}

SelectorListItem::~SelectorListItem() {
  // The list holds plain pointers, so the strings must be freed before the list itself goes.
  EmptyFilterDirectoryList();
  delete filterDirectories;
  free(name);
  free(predicate);
}

BArchivable* SelectorListItem::Instantiate(BMessage* archive) {
  if (!validate_instantiation(archive, "SelectorListItem")) return nullptr;
  return new SelectorListItem(archive);
}

status_t SelectorListItem::Archive(BMessage* into, bool deep) const {
  status_t status = BArchivable::Archive(into, deep);
  if (status == B_OK && name != nullptr) status = into->AddString("name", name);
  if (status == B_OK && predicate != nullptr) status = into->AddString("predicate", predicate);
  if (filterDirectories != nullptr) {
    for (int32 i = 0; status == B_OK && i < filterDirectories->CountItems(); i++) {
      // A null entry is archived as an empty string, so the later entries keep their index; it
      // comes back as "" and not as null.
      const char* directory = filterDirectories->ItemAt(i);
      status = into->AddString("filter directory", directory != nullptr ? directory : "");
    }
  }
  return status;
}

bool SelectorListItem::AddFilterDirectory(const char* path) {
  char* copy = nullptr;
  if (path != nullptr) {
    copy = strdup(path);
    if (copy == nullptr) return false;
  }
  if (filterDirectories == nullptr) filterDirectories = new MList<char*>;
  if (!filterDirectories->AddItem(copy)) {
    // The list did not take the copy, so it is still owned here.
    free(copy);
    return false;
  }
  return true;
}

void SelectorListItem::EmptyFilterDirectoryList() {
  if (filterDirectories == nullptr) return;
  for (int32 i = 0; i < filterDirectories->CountItems(); i++) free(filterDirectories->ItemAt(i));
  filterDirectories->MakeEmpty();
}

BQuery* SelectorListItem::GetQuery(long since) const {
  if (predicate == nullptr) return nullptr;
  auto* query = new BQuery;
  // A predicate or cut-off that is refused yields no query at all, as a query without the cut-off
  // would return too much.
  if (query->SetPredicate(predicate) != B_OK || query->SetChangedSince(since) != B_OK) {
    delete query;
    return nullptr;
  }
  if (filterDirectories != nullptr) {
    for (int32 i = 0; i < filterDirectories->CountItems(); i++) {
      // One refused directory discards the whole query, since going on without it would silently
      // miss that subtree.
      if (query->AddFilterDirectory(filterDirectories->ItemAt(i)) != B_OK) {
        delete query;
        return nullptr;
      }
    }
  }
  return query;
}

GQuery* SelectorListItem::GetGQuery(long since) const {
  if (predicate == nullptr) return nullptr;
  auto* query = new GQuery;
  // Compile reports success as 0.
  if (query->Compile(predicate) != 0) {
    delete query;
    return nullptr;
  }
  query->SetChangedSince(since);
  return query;
}

bool SelectorListItem::Accept(BEntry& entry) const {
  if (filterDirectories == nullptr || filterDirectories->IsEmpty()) return true;
  BPath path;
  if (entry.GetPath(&path) != B_OK || path.Path() == nullptr) return true;
  for (int32 i = 0; i < filterDirectories->CountItems(); i++) {
    const char* directory = filterDirectories->ItemAt(i);
    // One matching directory is enough. A null entry is tested as "", the same form it has in an
    // archive.
    if (filter_directory_accepts(directory != nullptr ? directory : "", path.Path())) return true;
  }
  return false;
}
