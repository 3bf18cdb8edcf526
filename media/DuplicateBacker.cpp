/*
 * Copies files, folders, links and special nodes one at a time from a source volume to the
 * matching path on another mounted volume, and compares such copies with their sources. BackupFile
 * swaps one mount point for the other, reaches the parent folder through parents_ and hands over
 * to a routine for the node's kind. Mount points, copies of files with several hard links, and
 * folders awaiting their final metadata are remembered between calls. FinishDirectories has to run
 * after the last copy, because folders stay writable for their owner until then. VerifyFile works
 * out the destination path the same way and shares the copy buffer.
 */
#include "media/DuplicateBacker.h"

#include <algorithm>
#include <cstring>

#include "media/AttributeSet.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/File.h"
#include "platform/NodeAttributes.h"
#include "platform/NodeCopy.h"
#include "platform/NodeStatus.h"
#include "platform/Path.h"
#include "platform/SourceFile.h"
#include "platform/StorageDefs.h"
#include "platform/SymLink.h"
#include "platform/TargetFile.h"
#include "platform/Volume.h"

namespace {

const size_t kCopyBufferSize = 65536;
// The longest link text Linux keeps, with room for the NUL.
const size_t kLinkTextSize = 4096 + 1;

// Turns "/mnt/a//" into "/mnt/a" but leaves "/" alone, so the root never becomes an empty string.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The part of path below mount, starting with "/"; false when path is the
// mount point itself or lies outside it.
bool BelowMount(const std::string& path, const std::string& mount, std::string* rest) {
  std::string top = WithoutTrailingSlashes(mount);
  // The root needs its own case: its only slash is also the first character of the path below it,
  // so the whole path is the rest.
  if (top == "/") {
    if (path.size() < 2 || path[0] != '/') return false;
    *rest = path;
    return true;
  }
  // The slash test keeps "/mnt/abc" from counting as below "/mnt/a". The length test asks for at
  // least one character after that slash, so callers may skip the slash with c_str() + 1 and still
  // have a name.
  if (path.size() <= top.size() + 1 || path.compare(0, top.size(), top) != 0 ||
      path[top.size()] != '/')
    return false;
  *rest = path.substr(top.size());
  return true;
}

// An absolute path with ".", ".." and empty components worked out by the
// text alone (links are not looked at).
std::string Normalized(const std::string& path) {
  // Works as a stack: a name is pushed, ".." pops one, and ".." at the root is dropped.
  // "/a/./b/../c/" comes out as "/a/c".
  std::vector<std::string> components;
  size_t start = 0;
  // The bound includes path.size() so that the last component, which has no slash after it, takes
  // the same route; start then becomes size + 1 and the loop ends.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string component = path.substr(start, slash - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = slash + 1;
  }
  std::string normalized;
  for (const std::string& component : components) normalized += "/" + component;
  return normalized.empty() ? "/" : normalized;
}

// The target path of a link as seen from its parent folder, with the mount
// point of its volume taken off where the target lies below it.
std::string TargetWithinVolume(const std::string& parent, const std::string& text,
                               const std::string& mount) {
  // Both sides of a comparison are reduced to volume terms here. With the mount "/mnt/a", the text
  // "../x" in "/mnt/a/d" gives "/mnt/a/x" and then "/x".
  std::string target = Normalized(text[0] == '/' ? text : parent + "/" + text);
  std::string rest;
  if (BelowMount(target, mount, &rest)) return rest;
  if (target == WithoutTrailingSlashes(mount)) return "/";
  return target;
}

// The mask drops the file type and keeps the permissions with the set-user-ID, set-group-ID and
// sticky bits: 0100644 becomes 0644.
NodeMetadata MetadataOf(const struct stat& st) {
  NodeMetadata metadata{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777),
                        st.st_atim.tv_sec, st.st_mtim.tv_sec};
  metadata.accessNanoseconds = st.st_atim.tv_nsec;
  metadata.modificationNanoseconds = st.st_mtim.tv_nsec;
  return metadata;
}

// Counts slashes, so "/mnt/b/x" is 3 and "/mnt/b/x/y" is 4. Only the order of the results matters
// to FinishDirectories.
size_t Depth(const std::string& path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
}

// Writes every attribute it is handed onto another node.
class AttributeWriter : public NodeAttributeVisitor {
 public:
  // The node is borrowed and has to outlive the writer.
  explicit AttributeWriter(BNode* to) : to_(to) {}
  status_t VisitAttribute(const char* name, type_code type, const uint8* data,
                          size_t size) override {
    ssize_t written = write_node_attribute(to_, name, type, data, size);
    if (written >= 0) return B_OK;
    status_t status = static_cast<status_t>(written);
    // A refusal that is acceptable for this attribute name counts as success, so it does not fail
    // the whole copy; other errors go back to the reader.
    return attribute_write_may_be_refused(name, status) ? B_OK : status;
  }

 private:
  BNode* to_;
};

}  // namespace

// Both buffers are allocated once and reused for each file. Copying and verifying share copyBuf_,
// so the two must not run at the same time on one object.
DuplicateBacker::DuplicateBacker(BVolume* destination, bool startFresh)
    : Backer(startFresh),
      destination_(destination),
      copyBuf_(new uint8[kCopyBufferSize]),
      compareBuf_(new uint8[kCopyBufferSize]) {}

DuplicateBacker::~DuplicateBacker() = default;

// Paths

status_t DuplicateBacker::DestinationPath(const std::string& path, const std::string& sourceMount,
                                          const std::string& destinationMount,
                                          std::string* destination) {
  // Swaps the mount prefix: "/mnt/a/d/f" with the mounts "/mnt/a" and "/mnt/b" becomes
  // "/mnt/b/d/f". The source mount point itself has no rest and gives B_ERROR.
  std::string rest;
  if (!BelowMount(path, sourceMount, &rest)) return B_ERROR;
  // A destination mounted at "/" contributes an empty prefix, otherwise the result would start
  // with two slashes.
  std::string top = WithoutTrailingSlashes(destinationMount);
  *destination = (top == "/" ? "" : top) + rest;
  return B_OK;
}

// Decides what text the copied link gets. Relative links keep their meaning because the tree below
// the mount is the same on both sides; "foo" merely becomes "./foo". An absolute target below the
// source mount is moved to the destination, so "/mnt/a/x" becomes "/mnt/b/x".
std::string DuplicateBacker::CopiedLinkText(const std::string& text, const std::string& sourceMount,
                                            const std::string& destinationMount, bool targetExists,
                                            bool sameDevice) {
  if (text.empty() || text[0] == '.') return text;
  if (text[0] != '/') return "./" + text;
  // A target that exists on another device is not part of the source volume, even if its path lies
  // below the source mount. A missing target still goes through the rewriting below.
  if (targetExists && !sameDevice) return text;
  std::string rewritten;
  if (DestinationPath(text, sourceMount, destinationMount, &rewritten) == B_OK) return rewritten;
  // A link to the source volume's root points at the destination's root.
  if (WithoutTrailingSlashes(text) == WithoutTrailingSlashes(sourceMount))
    return WithoutTrailingSlashes(destinationMount);
  return text;
}

// Keeps the mount point of the last device seen, so a run of entries from one volume costs a
// single lookup. An entry from another device replaces it.
status_t DuplicateBacker::SourceMountOf(BEntry* entry, dev_t device, std::string* mount) {
  if (device != sourceDevice_ || sourceMount_.empty()) {
    BVolume volume;
    status_t status = entry->GetVolume(&volume);
    char name[B_PATH_NAME_LENGTH];
    if (status == B_OK) status = volume.GetName(name, sizeof(name));
    if (status != B_OK) return status;
    // Device and mount are stored together, and only after both lookups worked, so a failure
    // cannot leave the new device paired with the old mount.
    sourceDevice_ = device;
    sourceMount_ = name;
  }
  *mount = sourceMount_;
  return B_OK;
}

// Also fills destinationMount_, which the link, hard link and folder routines read directly; it
// therefore has to succeed before any of them runs.
status_t DuplicateBacker::DestinationMount(std::string* mount) {
  if (destination_ == nullptr) return B_NO_INIT;
  if (destinationMount_.empty()) {
    // Looked up once: the open root folder holds the volume from then on.
    char name[B_PATH_NAME_LENGTH];
    status_t status = destination_->InitCheck();
    if (status == B_OK) status = destination_->GetName(name, sizeof(name));
    if (status != B_OK) return status;
    destinationMount_ = name;
  }
  *mount = destinationMount_;
  return B_OK;
}

// Copy

status_t DuplicateBacker::BackupFile(BEntry* entry) {
  // Results of the previous entry are cleared before the first return, so the caller does not read
  // stale flags. lastBytes_ stays 0 unless file data is really copied, which includes the case of
  // a hard link to an earlier copy.
  brokenLink = false;
  sourceFailed = false;
  lastBytes_ = 0;
  if (entry == nullptr) return B_BAD_VALUE;
  BPath path;
  status_t status = entry->GetPath(&path);
  if (status != B_OK) return status;
  struct stat st;
  status = entry->GetStat(&st);
  if (status != B_OK) {
    // Marks a failure as lying with the source rather than with the destination.
    sourceFailed = true;
    return status;
  }
  std::string sourceMount;
  std::string destinationMount;
  std::string destination;
  status = SourceMountOf(entry, st.st_dev, &sourceMount);
  if (status == B_OK) status = DestinationMount(&destinationMount);
  if (status == B_OK)
    status = DestinationPath(path.Path(), sourceMount, destinationMount, &destination);
  if (status != B_OK) return status;

  // Every folder on the way is opened without following a link.
  parents_.SetRoot(destinationMount);
  BDirectory* parent = nullptr;
  std::string leaf;
  status = parents_.OpenParent(destination.c_str(), &parent, &leaf);
  if (status != B_OK) return status;

  if (S_ISREG(st.st_mode)) return CopyRegularFile(entry, st, parent, leaf, destination);
  if (S_ISDIR(st.st_mode)) return CopyDirectory(entry, st, parent, leaf, destination);
  if (S_ISLNK(st.st_mode)) return CopySymLink(entry, st, parent, leaf, sourceMount);
  return CopySpecialNode(st, parent, leaf);
}

// Shared by all node kinds. The check up front turns a node that could not be opened into an error
// here, so callers may pass one without checking it first.
status_t DuplicateBacker::ApplyMetadata(BNode* node, const NodeMetadata& metadata) {
  status_t status = node->InitCheck();
  if (status != B_OK) return status;
  bool ownerAndGroupSet = false;
  restore_node_metadata(node, metadata, &ownerAndGroupSet);
  // Linux keeps no settable creation time; setting it changes nothing.
  return B_OK;
}

status_t DuplicateBacker::CopyRegularFile(BEntry* entry, const struct stat&, BDirectory* parent,
                                          const std::string& leaf, const std::string& destination) {
  // The source is opened first: one that cannot be read leaves nothing.
  SourceFile source;
  status_t status = source.Open(entry);
  struct stat st;
  time_t creationTime = 0;
  // The status is taken from the open file, not from the caller's earlier look, so size, identity
  // and metadata belong to the very file whose data is read.
  if (status == B_OK) status = get_node_status(&source, &st, &creationTime);
  // Something else took the file's place between the look and the open.
  if (status == B_OK && !S_ISREG(st.st_mode)) status = B_BUSY;
  if (status != B_OK) {
    sourceFailed = true;
    return status;
  }

  // Device and inode together identify a file; inode numbers repeat across volumes.
  std::pair<dev_t, ino_t> identity(st.st_dev, st.st_ino);
  if (st.st_nlink > 1) {
    auto earlier = linkedCopies_.find(identity);
    // When the same path is backed up again, the earlier copy is this very destination. It is then
    // copied afresh instead of being linked to itself.
    if (earlier != linkedCopies_.end() && earlier->second != destination)
      return LinkToEarlierCopy(earlier->second, parent, leaf);
  }

  TargetFile copy;
  status = parents_.CreateFile(parent, leaf, &copy);
  if (status != B_OK) return status;
  bool readFailed = false;
  status = copy_file_data(&source, &copy, st.st_size, copyBuf_.get(), kCopyBufferSize, &kernelCopy_,
                          &readFailed);
  if (status != B_OK) {
    // Half a file is no copy: nothing of it stays.
    copy.Unset();
    // The copy is closed above before its name is removed.
    status_t removed = parents_.RemoveLeaf(parent, leaf);
    // The source is blamed only if reading failed and the partial copy is gone. If the removal
    // failed, the destination has a problem of its own.
    sourceFailed = readFailed && removed == B_OK;
    return status;
  }
  lastBytes_ = st.st_size;
  // Metadata comes after data and attributes: writing data moves the modification time, and a
  // read-only mode could make attribute writes fail.
  status = CopyAttributes(&source, &copy);
  if (status != B_OK) return status;
  status = ApplyMetadata(&copy, MetadataOf(st));
  if (status != B_OK) return status;
  // Recorded only after each step worked, so later names of the file are not linked to an
  // incomplete copy.
  if (st.st_nlink > 1) linkedCopies_[identity] = destination;
  return B_OK;
}

// Gives a further name to a file already copied. No data, attributes or metadata follow, as both
// names share one inode.
status_t DuplicateBacker::LinkToEarlierCopy(const std::string& earlier, BDirectory* parent,
                                            const std::string& leaf) {
  // A second path walker is used because parent was handed out by parents_, which must stay where
  // it is while the earlier copy's folder is opened.
  linkParents_.SetRoot(destinationMount_);
  BDirectory* earlierParent = nullptr;
  std::string earlierLeaf;
  status_t status = linkParents_.OpenParent(earlier.c_str(), &earlierParent, &earlierLeaf);
  if (status != B_OK) return status;
  struct stat existing;
  if (parent->GetStatFor(leaf.c_str(), &existing) == B_OK) {
    struct stat first;
    // The earlier copy is looked up before anything is removed, so if it has vanished the existing
    // entry survives.
    status = earlierParent->GetStatFor(earlierLeaf.c_str(), &first);
    if (status != B_OK) return status;
    // Linked already (a copy made again onto itself).
    if (existing.st_dev == first.st_dev && existing.st_ino == first.st_ino) return B_OK;
    // A folder in the way is refused rather than removed with whatever it holds.
    if (S_ISDIR(existing.st_mode)) return B_IS_A_DIRECTORY;
    status = parents_.RemoveLeaf(parent, leaf);
    if (status != B_OK) return status;
  }
  return create_hard_link(earlierParent, earlierLeaf.c_str(), parent, leaf.c_str());
}

status_t DuplicateBacker::CopyDirectory(BEntry* entry, const struct stat& st, BDirectory* parent,
                                        const std::string& leaf, const std::string& destination) {
  BDirectory source(entry);
  status_t status = source.InitCheck();
  if (status != B_OK) {
    sourceFailed = true;
    return status;
  }
  BDirectory copy;
  status = parent->CreateDirectory(leaf.c_str(), &copy);
  // An existing directory is kept; a link in its place is not followed.
  if (status == B_FILE_EXISTS) status = copy.SetTo(parent, leaf.c_str());
  if (status != B_OK) return status;
  // parents_ gets its own BDirectory object, so copy stays usable for the steps below.
  parents_.Adopt(leaf, std::make_unique<BDirectory>(copy));
  status = CopyAttributes(&source, &copy);
  if (status != B_OK) return status;
  NodeMetadata metadata = MetadataOf(st);
  // The true metadata is stored before the owner bits are added. A folder with mode 0555 is
  // remembered as 0555 but has 0755 during the copy, until FinishDirectories restores it.
  directories_.push_back(CopiedDirectory{destination, metadata});
  // Writable for its owner until the copy into it is done.
  metadata.permissions |= S_IRWXU;
  return ApplyMetadata(&copy, metadata);
}

status_t DuplicateBacker::CopySymLink(BEntry* entry, const struct stat& st, BDirectory* parent,
                                      const std::string& leaf, const std::string& sourceMount) {
  BSymLink source(entry);
  status_t status = source.InitCheck();
  // The limit works out as 4096 bytes: longer or equal texts are refused up front, which leaves
  // the buffer room for the NUL.
  if (status == B_OK && st.st_size >= static_cast<off_t>(kLinkTextSize - 1))
    status = B_NAME_TOO_LONG;
  char text[kLinkTextSize];
  if (status == B_OK) {
    ssize_t length = source.ReadLink(text, sizeof(text));
    if (length < 0) status = static_cast<status_t>(length);
  }
  if (status != B_OK) {
    // Only an entry that is not found while reading the link itself sets this. A link whose target
    // is missing is copied normally.
    brokenLink = status == B_ENTRY_NOT_FOUND;
    sourceFailed = true;
    return status;
  }

  bool targetExists = false;
  bool sameDevice = false;
  // Only absolute targets are looked up, since CopiedLinkText ignores both flags for relative
  // ones. The lookup follows links, so the device is that of the final target.
  if (text[0] == '/') {
    BEntry target(text, true);
    struct stat targetStatus;
    status = target.InitCheck();
    if (status == B_OK) status = target.GetStat(&targetStatus);
    if (status == B_OK) {
      targetExists = true;
      sameDevice = targetStatus.st_dev == st.st_dev;
    } else if (status != B_ENTRY_NOT_FOUND && status != B_NOT_A_DIRECTORY &&
               status != B_LINK_LIMIT) {
      return status;
    }
  }
  std::string copied =
      CopiedLinkText(text, sourceMount, destinationMount_, targetExists, sameDevice);

  BSymLink copy;
  status = parent->CreateSymLink(leaf.c_str(), copied.c_str(), &copy);
  if (status == B_FILE_EXISTS) {
    // Whatever is there gives way to the link.
    status = parents_.RemoveLeaf(parent, leaf);
    if (status == B_OK) status = parent->CreateSymLink(leaf.c_str(), copied.c_str(), &copy);
  }
  if (status != B_OK) return status;
  // Linux keeps no attributes on links: there are none to copy.
  return ApplyMetadata(&copy, MetadataOf(st));
}

status_t DuplicateBacker::CopySpecialNode(const struct stat& st, BDirectory* parent,
                                          const std::string& leaf) {
  // Recreates the node from its mode and device number; the source is not opened, and there is no
  // data to copy. An existing entry is removed and the creation tried once more.
  status_t status = create_special_node(parent, leaf.c_str(), st.st_mode, st.st_rdev);
  if (status == B_FILE_EXISTS) {
    status = parents_.RemoveLeaf(parent, leaf);
    if (status == B_OK) status = create_special_node(parent, leaf.c_str(), st.st_mode, st.st_rdev);
  }
  if (status != B_OK) return status;
  BNode copy(parent, leaf.c_str());
  return ApplyMetadata(&copy, MetadataOf(st));
}

status_t DuplicateBacker::FinishDirectories() {
  // Deepest folders go first, because restoring a parent's mode may take away the search
  // permission needed to reach its children. The sort is stable, so if a folder was copied twice,
  // the metadata recorded last is applied last.
  std::stable_sort(directories_.begin(), directories_.end(),
                   [](const CopiedDirectory& a, const CopiedDirectory& b) {
                     return Depth(a.destination) > Depth(b.destination);
                   });
  BDirectory root(destinationMount_.c_str());
  // With nothing pending the root is not checked, so a call before any copy returns B_OK.
  status_t result = directories_.empty() ? B_OK : root.InitCheck();
  for (const CopiedDirectory& directory : directories_) {
    std::string relative;
    if (!BelowMount(directory.destination, destinationMount_, &relative)) continue;
    // Reached from the root without following a link on the way.
    BDirectory copy(&root, relative.c_str() + 1);
    status_t status = ApplyMetadata(&copy, directory.metadata);
    // The first error is kept for the caller, while the remaining folders still get their
    // metadata.
    if (status != B_OK && result == B_OK) result = status;
  }
  // The list is emptied even after errors, so a second call does not retry the failed folders.
  directories_.clear();
  return result;
}

status_t DuplicateBacker::CopyAttributes(BNode* from, BNode* to) {
  AttributeWriter writer(to);
  return read_node_attributes(from, &writer);
}

// Verify

status_t DuplicateBacker::VerifyAttributes(BNode* source, BNode* copy) {
  // Attributes are matched by name, so their order may differ, and extra ones on the copy are
  // accepted. Each source attribute must be there with the same type, size and bytes.
  AttributeSet sourceAttributes;
  AttributeSet copyAttributes;
  status_t status = sourceAttributes.ReadFrom(source);
  if (status == B_OK) status = copyAttributes.ReadFrom(copy);
  if (status != B_OK) return status;
  if (copyAttributes.CountAttributes() < sourceAttributes.CountAttributes()) return B_ERROR;
  for (int32 i = 0; i < sourceAttributes.CountAttributes(); i++) {
    int32 match = 0;
    while (match < copyAttributes.CountAttributes() &&
           strcmp(copyAttributes.NameAt(match), sourceAttributes.NameAt(i)) != 0)
      match++;
    if (match == copyAttributes.CountAttributes()) return B_ERROR;
    size_t size = sourceAttributes.SizeAt(i);
    if (copyAttributes.TypeAt(match) != sourceAttributes.TypeAt(i) ||
        copyAttributes.SizeAt(match) != size)
      return B_ERROR;
    // Attributes without data are equal once their sizes match, so their data pointers are not
    // touched.
    if (size > 0 && memcmp(copyAttributes.DataAt(match), sourceAttributes.DataAt(i), size) != 0)
      return B_ERROR;
  }
  return B_OK;
}

// Checks from cheap to costly: mode, owner and times come from the two status records, and
// contents are read only if those agree. B_ERROR is returned for a difference; failed lookups
// return their own status.
status_t DuplicateBacker::VerifyFile(BPath* path) {
  if (path == nullptr || path->Path() == nullptr) return B_BAD_VALUE;
  BEntry source(path->Path());
  status_t status = source.InitCheck();
  struct stat sourceStatus;
  if (status == B_OK) status = source.GetStat(&sourceStatus);
  std::string sourceMount;
  std::string destinationMount;
  std::string destination;
  if (status == B_OK) status = SourceMountOf(&source, sourceStatus.st_dev, &sourceMount);
  if (status == B_OK) status = DestinationMount(&destinationMount);
  if (status == B_OK)
    status = DestinationPath(path->Path(), sourceMount, destinationMount, &destination);
  if (status != B_OK) return status;

  // The copy is reached from the destination's root without following links.
  BDirectory root(destinationMount.c_str());
  std::string relative;
  status = root.InitCheck();
  if (status != B_OK) return status;
  if (!BelowMount(destination, destinationMount, &relative)) return B_ERROR;
  BEntry copy(&root, relative.c_str() + 1);
  struct stat copyStatus;
  status = copy.InitCheck();
  if (status == B_OK) status = copy.GetStat(&copyStatus);
  if (status != B_OK) return status;

  // The mode includes the file type, so a file standing in for a folder fails here. A folder given
  // extra owner bits by CopyDirectory matches only after FinishDirectories has run.
  if ((sourceStatus.st_mode & 0xFFFF) != (copyStatus.st_mode & 0xFFFF)) return B_ERROR;
  if (sourceStatus.st_uid != copyStatus.st_uid || sourceStatus.st_gid != copyStatus.st_gid)
    return B_ERROR;
  // Folder times are not compared, because adding entries to a folder moves its modification time.
  if (!S_ISDIR(sourceStatus.st_mode) &&
      (sourceStatus.st_mtim.tv_sec != copyStatus.st_mtim.tv_sec ||
       sourceStatus.st_mtim.tv_nsec != copyStatus.st_mtim.tv_nsec))
    return B_ERROR;
  // Creation time is left out: Linux cannot give a copy its source's.

  if (S_ISREG(sourceStatus.st_mode)) return VerifyRegularFile(&source, &copy);
  if (S_ISDIR(sourceStatus.st_mode)) {
    BDirectory sourceDirectory(&source);
    BDirectory copyDirectory(&copy);
    status = sourceDirectory.InitCheck();
    if (status == B_OK) status = copyDirectory.InitCheck();
    if (status != B_OK) return status;
    return VerifyAttributes(&sourceDirectory, &copyDirectory);
  }
  if (S_ISLNK(sourceStatus.st_mode))
    return VerifySymLink(&source, &copy, sourceMount, destinationMount);
  // FIFOs, devices and sockets: the kind (above) and the device number.
  return sourceStatus.st_rdev == copyStatus.st_rdev ? B_OK : B_ERROR;
}

// Compares the two files piece by piece. A file of 70000 bytes takes a piece of 65536 and then one
// of 4464 if the reads come back full.
status_t DuplicateBacker::VerifyRegularFile(BEntry* source, BEntry* copy) {
  struct stat sourceStatus;
  struct stat copyStatus;
  status_t status = source->GetStat(&sourceStatus);
  if (status == B_OK) status = copy->GetStat(&copyStatus);
  if (status != B_OK) return status;
  // A different size fails before any data is read.
  if (sourceStatus.st_size != copyStatus.st_size) return B_ERROR;
  BFile sourceFile(source, B_READ_ONLY);
  BFile copyFile(copy, B_READ_ONLY);
  status = sourceFile.InitCheck();
  if (status == B_OK) status = copyFile.InitCheck();
  if (status != B_OK) return status;
  off_t remaining = sourceStatus.st_size;
  while (remaining > 0) {
    size_t piece = remaining < static_cast<off_t>(kCopyBufferSize) ? static_cast<size_t>(remaining)
                                                                   : kCopyBufferSize;
    ssize_t got = sourceFile.Read(copyBuf_.get(), piece);
    if (got < 1) break;
    // The copy is asked for exactly as many bytes as the source delivered, which keeps both files
    // at the same offset after a short source read. Fewer bytes from the copy count as a
    // difference.
    ssize_t compared = copyFile.Read(compareBuf_.get(), static_cast<size_t>(got));
    if (compared != got || memcmp(copyBuf_.get(), compareBuf_.get(), static_cast<size_t>(got)) != 0)
      return B_ERROR;
    remaining -= got;
  }
  return VerifyAttributes(&sourceFile, &copyFile);
}

// The raw texts may differ, since CopiedLinkText rewrites them, so the targets are compared
// instead. "foo" in "/mnt/a/d" and "./foo" in "/mnt/b/d" both come out as "/d/foo".
status_t DuplicateBacker::VerifySymLink(BEntry* source, BEntry* copy,
                                        const std::string& sourceMount,
                                        const std::string& destinationMount) {
  BSymLink sourceLink(source);
  BSymLink copyLink(copy);
  status_t status = sourceLink.InitCheck();
  if (status == B_OK) status = copyLink.InitCheck();
  if (status != B_OK) return status;
  char sourceText[kLinkTextSize];
  char copyText[kLinkTextSize];
  ssize_t sourceLength = sourceLink.ReadLink(sourceText, sizeof(sourceText));
  if (sourceLength < 0) return static_cast<status_t>(sourceLength);
  ssize_t copyLength = copyLink.ReadLink(copyText, sizeof(copyText));
  if (copyLength < 0) return static_cast<status_t>(copyLength);
  BPath sourceParent;
  BPath copyParent;
  BPath sourcePath;
  BPath copyPath;
  // The parent folders are needed because a relative target only has a meaning from the folder its
  // link lies in.
  status = source->GetPath(&sourcePath);
  if (status == B_OK) status = copy->GetPath(&copyPath);
  if (status == B_OK) status = sourcePath.GetParent(&sourceParent);
  if (status == B_OK) status = copyPath.GetParent(&copyParent);
  if (status != B_OK) return status;
  // Each target seen from its own folder, within its own volume.
  std::string sourceTarget = TargetWithinVolume(sourceParent.Path(), sourceText, sourceMount);
  std::string copyTarget = TargetWithinVolume(copyParent.Path(), copyText, destinationMount);
  if (sourceTarget != copyTarget) return B_ERROR;
  return VerifyAttributes(&sourceLink, &copyLink);
}
