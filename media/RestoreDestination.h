// RestoreDestination: finds, and creates where missing, the directory that a
// restored node goes into, without ever leaving the restore root: the
// destination must lie below the root; "..", "." and empty components are
// refused; every directory below the root is opened relative to its parent
// without following a symbolic link, so neither a link planted in the tree
// nor one restored earlier can redirect a later node. The chain of open
// directories is kept from one node to the next, so that a restore in walk
// order opens each directory once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Directory.h"

class TargetFile;

class RestoreDestination {
 public:
  // "/" when root is empty.
  void SetRoot(const std::string& root);
  const std::string& Root() const { return root_; }
  // The root as `directory`, already open (it is not looked up again by its
  // path); B_OK or why it cannot be had.
  status_t SetRoot(const std::string& root, const BDirectory& directory);

  // Opens (creating missing directories) the parent of `destination`, an
  // absolute path below the root; *leaf receives the last component.
  // B_BAD_VALUE for a destination outside the root or with a bad component;
  // otherwise the status of the first directory that cannot be opened or made.
  status_t OpenParent(const char* destination, BDirectory** parent, std::string* leaf);

  // The entry `leaf` of the last parent was replaced or removed: forget any
  // open directory at or below it.
  void Forget(const std::string& leaf);

  // Creates the regular file `leaf` in `parent` (the last parent opened),
  // open read-write and empty. Something of that name there already is
  // replaced, never written through: a link (made earlier or planted), a
  // device, a FIFO, a file with other names that may lie elsewhere. A plain
  // file of our own is emptied and kept (only its owner can read it until
  // its permissions are set); a read-only one we may not open is replaced
  // rather than having its permissions widened. A directory there gives
  // B_IS_A_DIRECTORY.
  // *madeNew (when given) says whether the file was made new rather than
  // emptied.
  status_t CreateFile(BDirectory* parent, const std::string& leaf, TargetFile* out,
                      bool* madeNew = nullptr);

  // The owner and group a node made now in the last parent gets, when they
  // can be told (see new_node_owner; the parent is looked at once).
  bool NewNodeOwner(uid_t* owner, gid_t* group);

  // Removes whatever non-directory entry `leaf` of `parent` is.
  status_t RemoveLeaf(BDirectory* parent, const std::string& leaf);

  // Opens the existing directory `destination` itself, an absolute path
  // below the root, as OpenParent opens a parent (no link followed), but
  // makes nothing: B_ENTRY_NOT_FOUND when a directory on the way is gone,
  // B_NOT_A_DIRECTORY when something else stands there.
  status_t OpenDirectory(const char* destination, BDirectory** directory);

  // `directory` was just made or opened as entry `leaf` of the last parent:
  // keep it for the nodes that go into it. Returns it, owned by the
  // destination until the next OpenParent or OpenDirectory.
  BDirectory* Adopt(const std::string& leaf, std::unique_ptr<BDirectory> directory);

  // The last parent OpenParent gave, shared with whoever must reach it
  // after the destination has moved on (a file written on another thread
  // that may have to be removed again); nullptr when there is none.
  std::shared_ptr<const BDirectory> LastParent() const;

 private:
  // What new_node_owner said of a directory, once asked.
  struct NewOwner {
    bool looked = false;
    bool known = false;
    uid_t owner = 0;
    gid_t group = 0;
  };
  struct Level {
    std::string name;
    std::shared_ptr<BDirectory> directory;
    NewOwner newOwner;
  };

  status_t SplitBelowRoot(const char* destination, std::vector<std::string>* components) const;
  status_t OpenRoot();
  // Whether `destination` is an entry of the last parent (*leaf its name).
  bool InLastParent(const char* destination, std::string* leaf) const;
  // Keeps the chain's common start with `components` and opens the rest
  // down to `depth`, making the missing directories with makeMissing.
  status_t OpenChain(const std::vector<std::string>& components, size_t depth, bool makeMissing);
  BDirectory* DirectoryAt(size_t depth);
  const std::shared_ptr<BDirectory>& SharedAt(size_t depth) const;

  std::string root_ = "/";
  std::shared_ptr<BDirectory> rootDirectory_;
  NewOwner rootNewOwner_;
  std::vector<Level> chain_;  // chain_[i] is the directory at depth i + 1
  size_t parentDepth_ = 0;    // depth of the last parent (0: the root)
  std::string parentPath_;    // the last parent's path as given, "" for none
  // An adopted directory the chain has no place for (its parent was
  // forgotten meanwhile).
  std::unique_ptr<BDirectory> stray_;
};
