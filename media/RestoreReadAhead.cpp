#include "media/RestoreReadAhead.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "media/CompressionPool.h"
#include "media/GFileInfo.h"
#include "media/StreamFormat.h"
#include "media/StreamIO.h"

namespace {

const size_t kReadBufferSize = 256 << 10;
// Records held ahead at most, and read ahead in one go at most (records
// without a payload to inflate cost no budget).
const size_t kMostHeld = 512;
const int kMostReadAtOnce = 256;
// What one worker takes at a time, and what is handed to the workers at once.
const size_t kTasksPerTurn = 32;
const size_t kBytesPerTurn = 1 << 20;

}  // namespace

RestoreReadAhead::RestoreReadAhead(CompressionPool* pool, size_t budget)
    : budget_(budget),
      pool_(pool),
      stock_(budget / 4),
      stream_(kReadBufferSize),
      reader_(&stream_) {
  // It reads attribute blocks without the start of their records: their
  // checksums are the restore's to check.
  reader_.SetChecksums(false);
}

RestoreReadAhead::RestoreReadAhead(size_t budget, int threads) : RestoreReadAhead(nullptr, budget) {
  if (threads <= 0) {
    int32 cores = CompressionPool::CoreCount();
    threads = cores > 1 ? (int)cores - 1 : 1;
  }
  // A process that may make no more threads inflates ahead with those it
  // has, or in the restore's own thread when it has none.
  ownPool_ = std::make_unique<CompressionPool>(threads);
  if (ownPool_->InitCheck() == B_OK) pool_ = ownPool_.get();
}

RestoreReadAhead::~RestoreReadAhead() {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->todo.clear();
  }
  // Its own workers end their tasks (which hold what they work on) first.
  ownPool_.reset();
}

int RestoreReadAhead::Threads() const { return pool_ != nullptr ? (int)pool_->Threads() : 0; }

void RestoreReadAhead::Start(BPositionIO* medium, bool swapOnRead, int32 version) {
  DropAll();
  medium_ = medium;
  swapOnRead_ = swapOnRead;
  version_ = version;
  stream_.SetTarget(medium);
  reader_.SetSwapOnRead(swapOnRead);
  resume_ = -1;
}

size_t RestoreReadAhead::CostOf(const Task& task) {
  return BufferStock::CapacityFor((size_t)task.storedSize + 1) +
         BufferStock::CapacityFor((size_t)task.size + 1);
}

void RestoreReadAhead::Recycle(Task* task) {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (task->started && !task->done) return;
  }
  stock_.Give(std::move(task->stored));
  stock_.Give(std::move(task->data));
}

void RestoreReadAhead::DropAll() {
  fresh_.clear();
  freshBytes_ = 0;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->todo.clear();
  }
  for (const std::shared_ptr<Task>& task : ahead_) Recycle(task.get());
  if (handed_) Recycle(handed_.get());
  handed_.reset();
  ahead_.clear();
  held_ = 0;
  handedCost_ = 0;
}

bool RestoreReadAhead::Unqueue(const std::shared_ptr<Task>& task) {
  std::lock_guard<std::mutex> lock(queue_->mutex);
  if (task->started) return false;
  // Workers take tasks in stream order: one not begun lies near the front.
  std::deque<std::shared_ptr<Task>>& todo = queue_->todo;
  auto queued = std::find(todo.begin(), todo.end(), task);
  if (queued == todo.end()) return false;
  todo.erase(queued);
  return true;
}

bool RestoreReadAhead::Take(off_t recordStart, off_t position, int64 storedSize, int64 size,
                            const uint8** data) {
  if (medium_ == nullptr) return false;
  // The payload handed over last has been written by now.
  held_ -= handedCost_;
  handedCost_ = 0;
  if (handed_) Recycle(handed_.get());
  handed_.reset();
  // Tasks before it belong to records the restore passed over.
  while (!ahead_.empty() && ahead_.front()->position < position) {
    held_ -= CostOf(*ahead_.front());
    (void)Unqueue(ahead_.front());
    Recycle(ahead_.front().get());
    ahead_.pop_front();
  }
  std::shared_ptr<Task> task;
  if (!ahead_.empty() && ahead_.front()->position == position) {
    task = ahead_.front();
    ahead_.pop_front();
    // It counts until it has been written.
    handedCost_ = CostOf(*task);
  } else if (resume_ <= position) {
    // The reading is not past this record: it starts again after it.
    DropAll();
    Resync(recordStart);
  }
  ReadAhead();
  if (!task) return false;
  // A task no worker has begun is done here rather than waited for.
  Submit();
  if (Unqueue(task)) {
    Inflate(task.get());
  } else {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    queue_->waiting = true;
    queue_->finished.wait(lock, [&task] { return task->done; });
    queue_->waiting = false;
  }
  handed_ = task;
  if (!task->sound || task->storedSize != storedSize || task->size != size) return false;
  *data = task->data.bytes.get();
  return true;
}

void RestoreReadAhead::Resync(off_t recordStart) {
  resume_ = -1;
  if (stream_.Seek(recordStart, SEEK_SET) != recordStart) return;
  GFileInfo info;
  bool storedRaw = false;
  if (reader_.ReadRecordStart(nullptr, &info, &storedRaw) != B_OK ||
      FileKind(info) != kKindRegularFile || reader_.SkipPayload(info.storedSize) != B_OK ||
      reader_.SkipAttributes() != B_OK)
    return;
  resume_ = stream_.Position();
}

void RestoreReadAhead::ReadAhead() {
  // Read in batches: only once half of what may be held has been used.
  if (resume_ < 0 || held_ > Room() / 2 || ahead_.size() > kMostHeld / 2) return;
  for (int i = 0; i < kMostReadAtOnce && resume_ >= 0 && ahead_.size() < kMostHeld; i++) {
    if (!ReadOneRecord()) break;
  }
  Submit();
}

// Tasks go to the workers a handful at a time: waking a thread for each
// small file would cost more than inflating it. Each handful is one turn on
// the pool (a chunk, which runs even while the pool is paused: the restore
// waits for it); a turn takes handfuls until none is left.
void RestoreReadAhead::Submit() {
  if (fresh_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->todo.insert(queue_->todo.end(), fresh_.begin(), fresh_.end());
  }
  fresh_.clear();
  freshBytes_ = 0;
  if (pool_ == nullptr) return;  // Take inflates each one itself
  std::shared_ptr<Queue> queue = queue_;
  pool_->SubmitChunk([queue](int32) { Work(queue); });
}

bool RestoreReadAhead::ReadOneRecord() {
  off_t start = resume_;
  resume_ = -1;  // unless the record is read whole
  if (stream_.Seek(start, SEEK_SET) != start) return false;
  if (version_ >= kStreamVersion) {
    StreamUUID magic;
    if (ReadExactly(&stream_, &magic, sizeof(magic)) != B_OK) return false;
    if (swapOnRead_) UnByteSwapUUID(&magic);
    if (!SameUUID(magic, fileMagicHeader)) return false;
  }
  GFileInfo info;
  bool storedRaw = false;
  if (reader_.ReadRecordStart(nullptr, &info, &storedRaw) != B_OK) return false;
  uint32 kind = FileKind(info);
  if (kind == kKindRegularFile) {
    auto task = std::make_shared<Task>();
    task->position = stream_.Position();
    task->storedSize = info.storedSize;
    task->size = info.size;
    bool wanted = !storedRaw && info.storedSize >= 0 && info.size >= 0 &&
                  info.storedSize <= (int64)budget_ && info.size <= (int64)budget_ &&
                  CostOf(*task) <= budget_ / 2;
    if (wanted && held_ + CostOf(*task) > Room()) {
      resume_ = start;  // read again once there is room
      return false;
    }
    if (wanted) {
      task->stored = stock_.Take((size_t)task->storedSize + 1);
      task->data = stock_.Take((size_t)task->size + 1);
      if (!task->stored.bytes || !task->data.bytes) {
        stock_.Give(std::move(task->stored));
        stock_.Give(std::move(task->data));
      }
    }
    if (task->stored.bytes) {
      if (reader_.Remaining() < task->storedSize ||
          ReadExactly(&stream_, task->stored.bytes.get(), (size_t)task->storedSize) != B_OK) {
        Recycle(task.get());
        return false;
      }
      held_ += CostOf(*task);
      ahead_.push_back(task);
      fresh_.push_back(task);
      freshBytes_ += (size_t)task->storedSize;
      if (fresh_.size() >= kTasksPerTurn || freshBytes_ >= kBytesPerTurn) Submit();
    } else if (reader_.SkipPayload(info.storedSize) != B_OK) {
      return false;
    }
  } else if (kind == kKindSymLink) {
    char text[kMaxLinkLength];
    if (reader_.ReadLinkText(text) != B_OK) return false;
  }
  if (KindHasAttributes(kind) && reader_.SkipAttributes() != B_OK) return false;
  resume_ = stream_.Position();
  return true;
}

void RestoreReadAhead::Work(const std::shared_ptr<Queue>& queue) {
  std::unique_lock<std::mutex> lock(queue->mutex);
  std::vector<std::shared_ptr<Task>> turn;
  while (!queue->todo.empty()) {
    size_t bytes = 0;
    turn.clear();
    while (!queue->todo.empty() && turn.size() < kTasksPerTurn && bytes < kBytesPerTurn) {
      turn.push_back(queue->todo.front());
      queue->todo.pop_front();
      turn.back()->started = true;
      bytes += (size_t)turn.back()->storedSize;
    }
    lock.unlock();
    // Each is done as soon as it is inflated: the restore may wait for it.
    for (const std::shared_ptr<Task>& task : turn) {
      Inflate(task.get());
      lock.lock();
      task->done = true;
      bool wake = queue->waiting;
      lock.unlock();
      if (wake) queue->finished.notify_all();
    }
    lock.lock();
  }
}

namespace {

// One inflate stream per thread, reset for each payload rather than made
// and ended (its window is 32 KiB).
class ThreadInflater {
 public:
  ~ThreadInflater() {
    if (ready_) inflateEnd(&stream_);
  }
  z_stream* Reset() {
    if (!ready_) {
      stream_ = {};
      ready_ = inflateInit(&stream_) == Z_OK;
      return ready_ ? &stream_ : nullptr;
    }
    return inflateReset(&stream_) == Z_OK ? &stream_ : nullptr;
  }

 private:
  z_stream stream_ = {};
  bool ready_ = false;
};

thread_local ThreadInflater gInflater;

}  // namespace

// Sound only where the restore's own inflation, fed chunk by chunk, would
// take every stored byte without complaint and come to exactly `size` bytes.
void RestoreReadAhead::Inflate(Task* task) {
  task->sound = false;
  size_t room = (size_t)task->size + 1;
  if (!task->data.bytes || !task->stored.bytes) return;
  z_stream* zstream = gInflater.Reset();
  if (zstream == nullptr) return;
  zstream->next_in = task->stored.bytes.get();
  zstream->avail_in = (uInt)task->storedSize;
  zstream->next_out = task->data.bytes.get();
  zstream->avail_out = (uInt)room;
  int result = Z_OK;
  do {
    result = inflate(zstream, Z_NO_FLUSH);
  } while (result == Z_OK && zstream->avail_in > 0 && zstream->avail_out > 0);
  bool clean = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
  bool whole = result == Z_STREAM_END || zstream->avail_in == 0;
  task->sound = clean && whole && zstream->total_out == (uLong)task->size;
}
