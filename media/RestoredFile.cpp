#include "media/RestoredFile.h"

#include <algorithm>

#include "media/SparseOutput.h"
#include "media/StreamFormat.h"
#include "media/StreamIO.h"
#include "platform/Directory.h"
#include "platform/Entry.h"
#include "platform/NodeAttributes.h"

// Owner and group first (on Linux a change of owner clears the set-id
// bits), which are then set only when both owner and group were restored.
// An owner the process may not give is no failure; any other step that
// fails is.
status_t ApplyRecordMetadata(BNode* node, const GFileInfo& info, const RecordExtension* extension,
                             const NodeMetadata* made) {
  NodeMetadata metadata{static_cast<uid_t>(info.uid), static_cast<gid_t>(info.gid),
                        static_cast<mode_t>(info.mode & 07777), static_cast<time_t>(info.atime),
                        static_cast<time_t>(info.mtime)};
  if (made != nullptr && made->ownerKnown) {
    metadata.ownerKnown = true;
    metadata.currentOwner = made->currentOwner;
    metadata.currentGroup = made->currentGroup;
  }
  if (extension != nullptr) {
    metadata.accessTime = static_cast<time_t>(extension->accessed.seconds);
    metadata.accessNanoseconds = static_cast<long>(extension->accessed.nanoseconds);
    metadata.modificationTime = static_cast<time_t>(extension->modified.seconds);
    metadata.modificationNanoseconds = static_cast<long>(extension->modified.nanoseconds);
  }
  bool ownerAndGroupSet = false;
  status_t status = restore_node_metadata(node, metadata, &ownerAndGroupSet);
  if (status != B_OK) return status;
  // Linux keeps no settable creation time; setting it changes nothing.
  return node->SetCreationTime(static_cast<time_t>(info.crtime));
}

// A non-user attribute the process may not write is no failure.
status_t WriteRecordAttributes(BNode* node, const AttributeSet& set) {
  for (int32 i = 0; i < set.CountAttributes(); i++) {
    const char* name = set.NameAt(i);
    ssize_t written = write_node_attribute(node, name, set.TypeAt(i), set.DataAt(i), set.SizeAt(i));
    if (written < 0 && !attribute_write_may_be_refused(name, static_cast<status_t>(written)))
      return static_cast<status_t>(written);
  }
  return B_OK;
}

Backer::PartialFile RemoveMadeFile(const BDirectory* parent, const std::string& leaf,
                                   TargetFile* out) {
  out->Unset();
  BEntry partial(parent, leaf.c_str());
  status_t status = partial.InitCheck();
  if (status == B_OK) status = partial.Remove();
  return status == B_OK ? Backer::kPartialRemoved : Backer::kPartialLeft;
}

RestoredFile::Outcome RestoredFile::Write() {
  Outcome outcome;
  outcome.status = WriteData();
  if (outcome.status != B_OK) {
    // The file was made and not filled: it goes.
    outcome.partialFile = RemoveMadeFile(parent.get(), leaf, &out);
    return outcome;
  }
  // The data is whole: the file stays, whatever else cannot be given it.
  status_t status = attributesRead;
  if (status == B_OK) status = WriteRecordAttributes(&out, attributes);
  status_t metadata = ApplyRecordMetadata(&out, info, hasExtension ? &extension : nullptr, &made);
  if (status == B_OK) status = WriteRecordAttributes(&out, afterOwner);
  outcome.attributesMissing = status != B_OK;
  outcome.status = status != B_OK ? status : metadata;
  out.Unset();
  return outcome;
}

status_t RestoredFile::WriteData() {
  SparseOutput sparse(&out, holeBlockSize, static_cast<off_t>(info.size));
  size_t size = std::min(data.size(), static_cast<size_t>(info.size));
  for (size_t done = 0; done < size;) {
    size_t piece = std::min(size - done, kStreamChunkSize);
    status_t status = WriteExactly(&sparse, data.data() + done, piece);
    if (status != B_OK) return status;
    done += piece;
  }
  return sparse.Finish();
}

void RestoredFile::Clear() {
  out.Unset();
  parent.reset();
  leaf.clear();
  destination.clear();
  info = GFileInfo{};
  data.clear();
  attributes.Clear();
  afterOwner.Clear();
  attributesRead = B_OK;
  hasExtension = false;
  extension = RecordExtension{};
  made = NodeMetadata{};
}

size_t RestoredFile::HeldBytes() const { return data.capacity() + attributes.HeldBytes(); }
