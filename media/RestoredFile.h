// RestoredFile: a regular file of a restore whose record has been read
// whole and found sound, ready to be written out: the file, made (empty and
// private) in its folder, with its data, its attributes and its metadata.
// Write gives it all of them in the order a restore always does (the data,
// the attributes, the metadata, then the attributes a change of owner would
// drop) and closes it; a file whose data cannot be written goes again
// rather than stay behind looking restored. It touches only its own file
// and, to remove it, the entry it was made as: a worker thread may write
// one while the restore's thread makes the next.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/AttributeSet.h"
#include "media/Backer.h"
#include "media/GFileInfo.h"
#include "media/RecordExtension.h"
#include "platform/NodeMetadata.h"
#include "platform/TargetFile.h"

class BDirectory;
class BNode;

class RestoredFile {
 public:
  struct Outcome {
    status_t status = B_OK;
    // The data is whole and stays, but not all of the attributes could be
    // read or written.
    bool attributesMissing = false;
    Backer::PartialFile partialFile = Backer::kNoPartial;
  };

  // The file as made, open read-write, and the entry it was made as (its
  // folder stays open as long as the file is held).
  TargetFile out;
  std::shared_ptr<const BDirectory> parent;
  std::string leaf;
  // The restore's path of it, to tell it by.
  std::string destination;

  GFileInfo info;
  std::vector<uint8> data;   // info.size bytes
  size_t holeBlockSize = 0;  // whole blocks of zeros become holes
  AttributeSet attributes;   // written before the metadata
  AttributeSet afterOwner;   // written after it
  // Why the attribute block could not be read (B_OK when it was): the file
  // is then given its data and metadata, no attributes.
  status_t attributesRead = B_OK;
  bool hasExtension = false;
  RecordExtension extension;
  NodeMetadata made{};  // the owner and group it was made with, when known

  // Writes the data, attributes and metadata and closes the file.
  Outcome Write();
  // Back to empty, keeping the memory of the data and attributes.
  void Clear();
  // What the data and attributes hold in memory.
  size_t HeldBytes() const;

 private:
  status_t WriteData();
};

// The record's owner, group, permissions and times given to `node`: with an
// extension the times are its exact ones; `made`, when given, holds the
// owner and group the node was just made with.
[[nodiscard]] status_t ApplyRecordMetadata(BNode* node, const GFileInfo& info,
                                           const RecordExtension* extension,
                                           const NodeMetadata* made = nullptr);
// Writes a set of restored attributes; a non-user attribute the process may
// not write is no failure, any other failure ends it.
[[nodiscard]] status_t WriteRecordAttributes(BNode* node, const AttributeSet& set);
// Removes the file `out` was made as, entry `leaf` of `parent`, closing it
// first: what became of it.
Backer::PartialFile RemoveMadeFile(const BDirectory* parent, const std::string& leaf,
                                   TargetFile* out);
