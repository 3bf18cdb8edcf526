/*
 * Copies one disk onto another through a temporary image file, using the same device path for
 * both, so the disks are swapped between the two passes. Start hands thread_func to StartWorker,
 * and Duplicate then runs the sequence: ask for the source, read it into the image, ask for the
 * destination, write the image out. Both passes share CopyChunks, and each fills half of the
 * progress range. A step that fails shows its own alert and returns a status; Duplicate turns that
 * status into the outcome and closes the job through End.
 */
#include "jobs/DiskDuplicateJob.h"

#include <memory>

#include "jobs/JobText.h"
#include "platform/AppDefs.h"
#include "platform/Entry.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/RawDevice.h"
#include "platform/RemovableDisk.h"
#include "platform/TemporaryFile.h"
#include "store/GDatabase.h"

namespace {

const char kErrorTitle[] = "Error";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

DiskDuplicateJob::DiskDuplicateJob(JobHost* host, const std::string& devicePath)
    : Job(host), devicePath_(devicePath), temporaryFolder_(TemporaryFile::Folder()) {}

DiskDuplicateJob::~DiskDuplicateJob() { QuitRequested(); }

void DiskDuplicateJob::Start() { StartWorker(thread_func, "duplicate", this); }

int32 DiskDuplicateJob::thread_func(void* data) {
  return static_cast<DiskDuplicateJob*>(data)->Duplicate();
}

void DiskDuplicateJob::Fail(const std::string& text) {
  Host()->Alert(kErrorTitle, text.c_str(), {TextOf(kTextOk)}, AlertIcon::kStop);
}

// The outcome is set before the message is posted, because the thread serving the messages may act
// on the quit at once.
void DiskDuplicateJob::End(Outcome outcome) {
  SetOutcome(outcome);
  Host()->PostMessage(B_QUIT_REQUESTED);
}

status_t DiskDuplicateJob::Duplicate() {
  // The one answer is OK; a cancel meanwhile is read from the host.
  (void)Host()->AskMedium(MediumQuestion::kSourceDisk, 0, devicePath_.c_str());
  if (Host()->Canceled()) {
    End(Outcome::kCanceled);
    return B_OK;
  }
  TemporaryFile image;
  int64 size = 0;
  status_t status = ReadSource(&image, &size);
  if (status == B_OK) {
    Host()->SetProgress(50);
    (void)Host()->AskMedium(MediumQuestion::kDestinationDisk, 0, devicePath_.c_str());
    // Turning the cancel into a status here skips the write, so the destination has not been
    // touched.
    if (Host()->Canceled()) status = B_CANCELED;
  }
  if (status == B_OK) {
    BFile imageFile;
    status = imageFile.SetTo(image.Path().c_str(), B_READ_ONLY);
    if (status != B_OK)
      Fail("The image " + Quoted(image.Path()) + " cannot be read: " + status_string(status));
    else
      status = WriteDestination(&imageFile, size);
  }
  // Runs after success, failure and cancel alike, once the reading BFile has gone out of scope.
  image.Remove();
  // A cancel can also arrive after the last check in CopyChunks, when the status is still B_OK. A
  // real error keeps its status and ends as failed even if a cancel came too.
  if (status == B_CANCELED || (status == B_OK && Host()->Canceled())) {
    End(Outcome::kCanceled);
    return B_OK;
  }
  if (status != B_OK) {
    End(Outcome::kFailed);
    return status;
  }
  PlayCompletionSound();
  End(Outcome::kCompleted);
  return B_OK;
}

status_t DiskDuplicateJob::ReadSource(TemporaryFile* image, int64* size) {
  BFile device;
  status_t status = device.SetTo(devicePath_.c_str(), B_READ_ONLY);
  raw_device_info info;
  if (status == B_OK) status = get_raw_device_info(devicePath_.c_str(), &info);
  if (status != B_OK) {
    Fail("The device " + Quoted(devicePath_) + " cannot be read: " + status_string(status));
    return status;
  }
  // A negative result is an error code, not a size, so it serves as both the message text and the
  // returned status.
  int64 room = TemporaryFile::FreeBytesIn(temporaryFolder_);
  if (room < 0 || room < info.size) {
    Fail("There is no room for an image of " + Quoted(devicePath_) + " (" +
         std::to_string(info.size) + " bytes) in " + Quoted(temporaryFolder_) + ": " +
         (room < 0 ? status_string(static_cast<status_t>(room))
                   : std::to_string(room) + " bytes are free."));
    return room < 0 ? static_cast<status_t>(room) : B_DEVICE_FULL;
  }
  status = image->Create(temporaryFolder_, kImagePrefix);
  BFile imageFile;
  if (status == B_OK) status = imageFile.SetTo(image->Path().c_str(), B_WRITE_ONLY);
  if (status != B_OK) {
    Fail("No image file can be made in " + Quoted(temporaryFolder_) + ": " + status_string(status));
    return status;
  }
  Host()->SetLine(JobLine::kOperation, TextOf(kTextReadingSourceDisk).c_str());
  Host()->SetProgress(0);
  *size = info.size;
  return CopyChunks(&device, devicePath_, &imageFile, image->Path(), info.size, 0);
}

status_t DiskDuplicateJob::WriteDestination(BFile* image, int64 size) {
  Host()->SetLine(JobLine::kOperation, TextOf(kTextWritingDestinationDisk).c_str());
  std::string where;
  // Checked before the device is opened for writing, so a mounted disk is refused with its
  // contents intact.
  if (device_is_mounted(devicePath_.c_str(), &where)) {
    Fail("The disk in " + Quoted(devicePath_) + " is mounted at " + Quoted(where) +
         ": it is not overwritten. Unmount it and start the duplication again.");
    return B_BUSY;
  }
  BFile device;
  status_t status = device.SetTo(devicePath_.c_str(), B_WRITE_ONLY);
  if (status != B_OK) {
    Fail("The device " + Quoted(devicePath_) + " cannot be written: " + status_string(status));
    return status;
  }
  raw_device_info info;
  status = get_raw_device_info(devicePath_.c_str(), &info);
  // A larger disk is accepted; only its first size bytes are written.
  if (status == B_OK && info.size < size) {
    Fail("The disk in " + Quoted(devicePath_) + " holds " + std::to_string(info.size) +
         " bytes, fewer than the " + std::to_string(size) + " bytes of the source disk.");
    return B_DEVICE_FULL;
  }
  return CopyChunks(image, "the image", &device, devicePath_, size, 50);
}

status_t DiskDuplicateJob::CopyChunks(BFile* in, const std::string& inName, BFile* out,
                                      const std::string& outName, int64 size, float from) {
  std::unique_ptr<uint8[]> buffer(new uint8[kChunkSize]);
  int64 remaining = size;
  while (remaining > 0) {
    size_t chunk =
        remaining < static_cast<int64>(kChunkSize) ? static_cast<size_t>(remaining) : kChunkSize;
    ssize_t count = in->Read(buffer.get(), chunk);
    // Reading nothing while bytes remain is an error too, otherwise a truncated copy would pass as
    // complete.
    if (count <= 0) {
      status_t status = count < 0 ? static_cast<status_t>(count) : B_IO_ERROR;
      Fail("Reading " + (inName == devicePath_ ? Quoted(inName) : inName) +
           " failed: " + (count < 0 ? status_string(status) : "it ended early") + ".");
      return status;
    }
    ssize_t written = out->Write(buffer.get(), static_cast<size_t>(count));
    // A partial write is not resumed; it fails the copy.
    if (written != count) {
      status_t status = written < 0 ? static_cast<status_t>(written) : B_IO_ERROR;
      Fail("Writing " + Quoted(outName) +
           " failed: " + (written < 0 ? status_string(status) : "nothing more was taken") + ".");
      return status;
    }
    // Counting the bytes read, not those requested, lets a short read simply lead to another
    // round.
    remaining -= count;
    // With from 50 and 250 of 1000 bytes copied this gives 62.5. The division is sound because the
    // loop is entered only when size is above zero.
    Host()->SetProgress(from +
                        50.0f * static_cast<float>(size - remaining) / static_cast<float>(size));
    // Cancelling during the second pass leaves the destination partly overwritten.
    if (Host()->Canceled()) return B_CANCELED;
  }
  return B_OK;
}

// The sound is optional: without a database root or the sound file nothing is played, and the job
// still completes.
void DiskDuplicateJob::PlayCompletionSound() {
  const char* root = GDatabase::Root();
  if (root == nullptr) return;
  BPath sound(root, "duplicate complete");
  if (sound.InitCheck() == B_OK && BEntry(sound.Path()).Exists()) Host()->PlaySound(sound.Path());
}
