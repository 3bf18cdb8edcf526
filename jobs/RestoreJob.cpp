#include "jobs/RestoreJob.h"

#include <algorithm>
#include <cstring>

#include "jobs/JobText.h"
#include "media/Backer.h"
#include "media/BackupHeader.h"
#include "media/StreamFormat.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/OS.h"
#include "platform/Path.h"
#include "store/GCatalog.h"
#include "store/GDatabase.h"
#include "store/GMedia.h"
#include "store/RecordStore.h"
#include "store/VolumeInformation.h"

namespace {

const bigtime_t kPausePoll = 100000;
const char kRestoreErrorTitle[] = "Error:";

// Whether every component of an absolute path is a real name: no empty
// component, no "." and no "..".
bool SoundComponents(const std::string& path) {
  if (path.empty() || path[0] != '/')
    return false;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..")
      return false;
    start = end + 1;
  }
  return true;
}

size_t Depth(const std::string& path) { return (size_t)std::count(path.begin(), path.end(), '/'); }

}  // namespace

RestoreJob::RestoreJob(JobHost* host, std::vector<FileListItem*> items, const char* destination,
                       const char* catalog, const GFileEntry& event, bool verify)
    : Job(host),
      destinationPath_(destination ? destination : ""),
      catalogName_(catalog ? catalog : ""),
      event_(event),
      verify_(verify) {
  for (FileListItem* item : items)
    items_.emplace_back(item);
}

RestoreJob::~RestoreJob() { QuitRequested(); }

std::string RestoreJob::RelativeDestination(const std::string& storedPath,
                                            const std::vector<std::string>& mountPoints) {
  if (!SoundComponents(storedPath))
    return "";
  // The volume the path came from: the longest mount point it lies below.
  size_t strip = 0;
  for (std::string mount : mountPoints) {
    while (mount.size() > 1 && mount.back() == '/')
      mount.pop_back();
    if (mount.empty() || mount[0] != '/')
      continue;
    size_t length = mount == "/" ? 0 : mount.size();
    bool below = length == 0 || (storedPath.compare(0, length, mount) == 0 &&
                                 (storedPath.size() == length || storedPath[length] == '/'));
    if (below && length > strip)
      strip = length;
  }
  if (storedPath.size() <= strip + 1)
    return "";
  return storedPath.substr(strip + 1);
}

std::string RestoreJob::Destination(const std::string& root, const std::string& storedPath,
                                    const std::vector<std::string>& mountPoints) {
  std::string relative = RelativeDestination(storedPath, mountPoints);
  if (relative.empty())
    return "";
  std::string base = root;
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + "/" + relative;
}

void RestoreJob::SortForRestore(std::vector<std::unique_ptr<FileListItem>>* items) {
  std::stable_sort(items->begin(), items->end(),
                   [](const std::unique_ptr<FileListItem>& a,
                      const std::unique_ptr<FileListItem>& b) {
                     if (a->mediaNumber != b->mediaNumber)
                       return a->mediaNumber < b->mediaNumber;
                     return a->offset < b->offset;
                   });
}

void RestoreJob::Start() {
  destination_.SetTo(destinationPath_.c_str());
  if (destination_.InitCheck() != B_OK) {
    SetOutcome(Outcome::kFailed);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return;
  }
  // The folder as an absolute path without links, for the medium's root.
  BPath resolved(destinationPath_.c_str(), nullptr, true);
  if (resolved.InitCheck() == B_OK)
    destinationPath_ = resolved.Path();

  StartWorker(thread_func, "restore", this);
}

int32 RestoreJob::thread_func(void* data) { return static_cast<RestoreJob*>(data)->Restore(); }

void RestoreJob::SetName(const char* text) { Host()->SetLine(JobLine::kNames, text); }

void RestoreJob::ShowAlert(const std::string& text, AlertIcon icon) {
  Host()->Alert(kRestoreErrorTitle, text.c_str(), {TextOf(14)}, icon);
}

int32 RestoreJob::LoadCatalog() {
  catalog_.reset(LoadRecord<GCatalog>(kCatalogsDatabase, catalogName_.c_str()));
  if (!catalog_)
    return -1;
  std::unique_ptr<GMedia> media(catalog_->GetMedia());
  if (!media)
    return -1;
  medium_.reset(media->MakeBacker());
  if (!medium_)
    return -1;
  for (int32 i = 0; catalog_->volumes && i < catalog_->volumes->CountItems(); i++) {
    VolumeInformation* volume = catalog_->volumes->ItemAt(i);
    if (volume != nullptr && volume->name != nullptr)
      mountPoints_.push_back(volume->name);
  }
  medium_->SetRestoreRoot(destinationPath_.c_str());

  medium_->mediaNumber = event_.mediaNumber;
  if (medium_->OpenForRestore() != B_OK)
    return -1;
  if (medium_->Seek(event_.offset, SEEK_SET) < 0)
    return -1;
  uint8 bytes[sizeof(BackupHeader)];
  if (medium_->Read(bytes, sizeof(bytes)) != (ssize_t)sizeof(bytes))
    return -1;
  BackupHeader header;
  if (DecodeBackupHeader(bytes, &medium_->swapOnRead, &header) != B_OK)
    return -1;
  medium_->SetCompression(header.compressed ? 2 : 0);
  medium_->version = header.version;
  if (header.version > kStreamVersion)
    return -1;

  if (!items_.empty() && items_.front()->mediaNumber != medium_->mediaNumber) {
    medium_->Close();
    medium_->Unmount();
    medium_->mediaNumber = items_.front()->mediaNumber;
    if (medium_->OpenForRestore() != B_OK)
      return -1;
  }
  return 0;
}

status_t RestoreJob::ChangeSegment(uint32 mediaNumber) {
  if (mediaNumber == medium_->mediaNumber)
    return B_OK;
  medium_->Close();
  medium_->Unmount();
  medium_->mediaNumber = mediaNumber;
  return medium_->OpenForRestore();
}

bool RestoreJob::AtFileRecord() {
  if (medium_->version < kStreamVersion)
    return true;
  StreamUUID magic;
  if (medium_->Read(&magic, sizeof(magic)) != (ssize_t)sizeof(magic))
    return false;
  if (medium_->swapOnRead)
    UnByteSwapUUID(&magic);
  return SameUUID(magic, fileMagicHeader);
}

bool RestoreJob::RecordIsDirectory() {
  // The record body: nameLength, the path, then GFileInfo, whose first field
  // is the mode. Read ahead and come back, so RestoreFile reads it whole.
  off_t start = medium_->Position();
  if (start < 0)
    return false;
  int32 nameLength = 0;
  uint32 mode = 0;
  bool directory = false;
  if (medium_->Read(&nameLength, sizeof(nameLength)) == (ssize_t)sizeof(nameLength)) {
    if (medium_->swapOnRead)
      nameLength = (int32)StreamOrder32((uint32)nameLength);
    if (nameLength > 0 && nameLength <= kMaxPathLength &&
        medium_->Seek(start + (off_t)sizeof(nameLength) + nameLength, SEEK_SET) >= 0 &&
        medium_->Read(&mode, sizeof(mode)) == (ssize_t)sizeof(mode)) {
      if (medium_->swapOnRead)
        mode = StreamOrder32(mode);
      directory = (mode & 0xF000) == 0x4000;
    }
  }
  medium_->Seek(start, SEEK_SET);
  return directory;
}

void RestoreJob::KeepDirectoryWritable(const std::string& relative) {
  BEntry entry(&destination_, relative.c_str());
  struct stat status;
  if (entry.InitCheck() != B_OK || entry.GetStat(&status) != B_OK || !S_ISDIR(status.st_mode))
    return;
  RestoredDirectory directory{relative, (mode_t)(status.st_mode & 07777), status.st_atime,
                              status.st_mtime};
  directories_.push_back(directory);
  entry.SetPermissions(directory.permissions | S_IRWXU);
}

void RestoreJob::ApplyDirectoryMetadata() {
  std::stable_sort(directories_.begin(), directories_.end(),
                   [](const RestoredDirectory& a, const RestoredDirectory& b) {
                     return Depth(a.relative) > Depth(b.relative);
                   });
  for (const RestoredDirectory& directory : directories_) {
    // Walked from the folder without following links: a directory replaced
    // by a link since is not touched through it.
    BEntry entry(&destination_, directory.relative.c_str());
    if (entry.InitCheck() != B_OK || !entry.IsDirectory())
      continue;
    entry.SetPermissions(directory.permissions);
    entry.SetAccessTime(directory.accessTime);
    entry.SetModificationTime(directory.modificationTime);
  }
  directories_.clear();
}

status_t RestoreJob::Restore() {
  if (items_.empty()) {
    SetOutcome(Outcome::kCompleted);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return 0;
  }
  SetName(TextOf(12).c_str());
  SortForRestore(&items_);
  if (LoadCatalog() != 0) {
    Host()->Alert("Error", FillText(TextOf(18).c_str(), catalogName_.c_str()).c_str(),
                  {TextOf(14)}, AlertIcon::kStop);
    SetOutcome(Outcome::kFailed);
    Host()->PostMessage(B_QUIT_REQUESTED);
    return -1;
  }
  if (Host()->Canceled())
    return 0;

  size_t next = 0;
  status_t result = B_OK;
  while (!Host()->Canceled()) {
    if (Host()->Paused()) {
      snooze(kPausePoll);
      continue;
    }
    if (next >= items_.size()) {
      if (verify_)
        Host()->SetLine(JobLine::kOperation, TextOf(111).c_str());
      break;
    }
    std::unique_ptr<FileListItem> item = std::move(items_[next++]);
    SetName(item->path);
    result = ChangeSegment(item->mediaNumber);
    if (result != B_OK) {
      SetOutcome(Outcome::kFailed);
      break;
    }
    off_t before = item->offset;
    medium_->Seek(item->offset, SEEK_SET);
    std::string relative = RelativeDestination(item->path, mountPoints_);
    if (relative.empty())
      continue;
    if (!AtFileRecord()) {
      ShowAlert(TextOf(134), AlertIcon::kWarning);
      CountItemError();
      continue;
    }
    bool directory = RecordIsDirectory();
    BPath path(Destination(destinationPath_, item->path, mountPoints_).c_str());
    if (medium_->RestoreFile(&path) != B_OK) {
      CountItemError();
      continue;
    }
    if (directory)
      KeepDirectoryWritable(relative);
    Host()->ItemDone(medium_->Position() - before);
    restored_.push_back(std::move(item));
  }
  ApplyDirectoryMetadata();
  if (result != B_OK) {
    Host()->PostMessage(B_QUIT_REQUESTED);
    return result;
  }
  if (Host()->Canceled())
    return 0;

  if (verify_) {
    result = VerifyRestored();
    if (result != B_OK) {
      SetOutcome(Outcome::kFailed);
      Host()->PostMessage(B_QUIT_REQUESTED);
      return result;
    }
  }
  // A cancel seen while verifying still ends with the sound.
  SetOutcome(Host()->Canceled() ? Outcome::kCanceled : Outcome::kCompleted);
  PlayCompletionSound();
  Host()->PostMessage(B_QUIT_REQUESTED);
  return 0;
}

status_t RestoreJob::VerifyRestored() {
  size_t next = 0;
  while (!Host()->Canceled()) {
    if (Host()->Paused()) {
      snooze(kPausePoll);
      continue;
    }
    if (next >= restored_.size())
      break;
    std::unique_ptr<FileListItem> item = std::move(restored_[next++]);
    SetName(item->path);
    status_t status = ChangeSegment(item->mediaNumber);
    if (status != B_OK)
      return status;
    off_t before = item->offset;
    medium_->Seek(item->offset, SEEK_SET);
    std::string destination = Destination(destinationPath_, item->path, mountPoints_);
    if (destination.empty())
      continue;
    if (!AtFileRecord()) {
      ShowAlert(TextOf(134), AlertIcon::kWarning);
      CountItemError();
      continue;
    }
    BPath path(destination.c_str());
    if (medium_->VerifyFile(&path) != B_OK) {
      ShowAlert(FillText(TextOf(113).c_str(), destination.c_str()), AlertIcon::kWarning);
      CountItemError();
    }
    Host()->ItemDone(medium_->Position() - before);
  }
  return B_OK;
}

void RestoreJob::PlayCompletionSound() {
  const char* root = GDatabase::Root();
  if (root == nullptr)
    return;
  BPath sound(root, "restore complete");
  if (sound.InitCheck() == B_OK && BEntry(sound.Path()).Exists())
    Host()->PlaySound(sound.Path());
}
