#include "media/avi_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/tick.h"

namespace vizora {
namespace {

// At most this many sound chunks follow one slot, so that sound held back by a
// slow moment catches up over the next slots instead of stalling one frame.
constexpr int kSoundChunksPerCall = 3;
// Polls of 1 ms for the first sound buffer at the start of a movie.
constexpr int kFirstSoundPolls = 501;

bool OutOfSpace(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

}  // namespace

AviWriter::AviWriter(SoundCapture& sound, VideoProgress* progress, uint32_t fileLimit)
    : sound_(sound), progress_(progress), fileLimit_(fileLimit) {}

AviWriter::~AviWriter() { Close(); }

void AviWriter::SetFrameInterval(uint32_t ms) {
  if (ms == 0) return;
  {
    std::lock_guard lock(mutex_);
    // The slot length of a movie being recorded stays what the file says.
    if (file_.isOpen()) return;
    interval_ = ms;
    Publish();
  }
  if (sound_.bufferInterval() != ms) sound_.Configure(std::max(1u, SoundCapture::kRingMs / ms), ms);
}

uint32_t AviWriter::frameInterval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

bool AviWriter::Open(const std::string& path, int32_t width, int32_t height, bool soundWanted) {
  std::lock_guard lock(mutex_);
  if (file_.isOpen()) {
    Finish();
    if (sound_.running()) sound_.Stop();
  }
  soundOn_ = false;
  if (interval_ == 0 || width <= 0 || height <= 0) return false;
  if (!file_.Create(path)) return false;
  AviHeaderFields placeholder;
  placeholder.frameIntervalMs = interval_;
  placeholder.width = width;
  placeholder.height = height;
  const auto header = BuildAviHeader(placeholder);
  const iovec piece{const_cast<uint8_t*>(header.data()), header.size()};
  if (!file_.WriteWholeAt(0, {&piece, 1})) {
    file_.Remove();  // an empty file is no movie
    file_.Close();
    return false;
  }
  width_ = width;
  height_ = height;
  position_ = movieBytes_ = kAviHeaderBytes;
  index_.Clear();
  pictureWritten_ = false;
  lastFramePosition_ = lastFrameSize_ = 0;
  timeBase_ = remainder_ = 0;
  slotFilled_ = false;
  counters_ = Counters{};
  // The ring must hold one slot of sound per buffer, or the sound would drift.
  if (soundWanted && sound_.bufferInterval() == interval_) soundOn_ = sound_.Start();
  Publish();
  return true;
}

bool AviWriter::AddFrame(const MovieFrame& frame, bool probe) {
  std::lock_guard lock(mutex_);
  if (!file_.isOpen()) return false;
  if (counters_.slots == 0 && probe) {
    timeBase_ = frame.tick;
    slotFilled_ = false;
    counters_.soundChunks = 0;
    counters_.framesDelivered = 0;
    Publish();
    return true;
  }
  uint32_t elapsed = frame.tick - timeBase_;
  // A frame stamped before the time base (the clock went back) finds no slot passed.
  if (static_cast<int32_t>(elapsed) < 0) elapsed = 0;
  // The probe leans on the time left over after the last frame: a camera a little
  // slower than the slots then gets its repeats spread out, not bunched.
  const uint32_t passed = probe ? ((elapsed + 3 * remainder_) / 4) / interval_ : elapsed / interval_;
  // The very first picture of a time line always gets a slot.
  const uint32_t steps = passed == 0 && counters_.slots == 0 ? 1 : passed;
  for (uint32_t step = 0; step < steps; ++step) {
    if (!FillSlot(frame) || !WriteSoundLocked()) {
      Publish();
      return false;
    }
  }
  timeBase_ += passed * interval_;
  if (probe) {
    slotFilled_ = false;
  } else {
    remainder_ = elapsed - passed * interval_;
  }
  Publish();
  return true;
}

bool AviWriter::FillSlot(const MovieFrame& frame) {
  if (slotFilled_) {
    if (!AddRepeat()) return false;
  } else if (frame.changed && frame.size > 0) {
    const uint32_t start = position_;
    if (!WriteChunk(kVideoChunkId, kAviKeyFrame, frame.jpeg, frame.size)) return false;
    pictureWritten_ = true;
    lastFramePosition_ = start;
    lastFrameSize_ = frame.size;
    ++counters_.videoEntries;
    deliveredChecksum_ = frame.checksum;
    ++counters_.framesDelivered;
    slotFilled_ = true;
  } else {
    // An unchanged screen, or a frame that could not be coded, shows the last picture again.
    if (!AddRepeat()) return false;
    ++counters_.framesDelivered;
    slotFilled_ = true;
  }
  ++counters_.slots;
  ++counters_.slotsTotal;
  return true;
}

bool AviWriter::AddRepeat() {
  if (!pictureWritten_) return true;
  if (uint64_t{index_.bytes()} + position_ + kAviIndexEntryBytes + kAviChunkHeaderBytes > fileLimit_) return false;
  if (!index_.Reserve()) return false;
  index_.Add({kVideoChunkId, kAviKeyFrame, lastFramePosition_ - kAviMoviOffset, PaddedChunkSize(lastFrameSize_)});
  movieBytes_ += kAviIndexEntryBytes;
  ++counters_.videoEntries;
  return true;
}

bool AviWriter::WriteChunk(uint32_t id, uint32_t flags, const uint8_t* data, uint32_t size) {
  // Room is left for this chunk's header, pad byte and index entry and the index
  // chunk's header.
  if (uint64_t{index_.bytes()} + position_ + PaddedChunkSize(size) + 32 > fileLimit_) return false;
  if (!index_.Reserve()) return false;
  const uint32_t header[2] = {id, size};
  static const uint8_t kPad = 0;
  const iovec pieces[3] = {{const_cast<uint32_t*>(header), sizeof header},
                           {const_cast<uint8_t*>(data), size},
                           {const_cast<uint8_t*>(&kPad), size & 1}};
  // The entry goes in only once the chunk is whole in the file: the index never
  // names a chunk that a full volume cut short.
  if (!file_.WriteWholeAt(position_, pieces)) return false;
  index_.Add({id, flags, position_ - kAviMoviOffset, PaddedChunkSize(size)});
  position_ += kAviChunkHeaderBytes + PaddedChunkSize(size);
  movieBytes_ += size + kAviChunkHeaderBytes + kAviIndexEntryBytes;
  return true;
}

bool AviWriter::WriteSound() {
  std::lock_guard lock(mutex_);
  return WriteSoundLocked();
}

bool AviWriter::WriteSoundLocked() {
  if (!soundOn_ || !file_.isOpen()) return true;
  for (int chunk = 0; chunk < kSoundChunksPerCall && counters_.soundChunks < counters_.slots; ++chunk) {
    const std::span<const uint8_t> sound = sound_.Take();
    if (sound.empty()) {
      if (sound_.lost()) {
        std::fprintf(stderr, "vizora: the recording device stopped; the movie goes on without sound\n");
        soundOn_ = false;
        Publish();
      }
      break;
    }
    if (!WriteChunk(kSoundChunkId, 0, sound.data(), static_cast<uint32_t>(sound.size()))) return false;
    counters_.soundBytes += static_cast<uint32_t>(sound.size());
    ++counters_.soundChunks;
  }
  return true;
}

bool AviWriter::KeepSoundWhilePaused() {
  std::lock_guard lock(mutex_);
  if (!soundOn_ || !file_.isOpen()) return true;
  if (!WriteSoundLocked()) return false;
  // Sound beyond the picture's last slot would play over the next picture.
  if (counters_.soundChunks >= counters_.slots) sound_.DiscardQueued();
  return true;
}

void AviWriter::RestartTimeBase() {
  std::lock_guard lock(mutex_);
  if (!file_.isOpen()) return;
  counters_.slots = 0;
  file_.ForgetReported();  // the user goes on: a full volume again is news again
}

void AviWriter::DiscardSoundBeforeStart() {
  std::lock_guard lock(mutex_);
  if (!soundOn_) return;
  for (int poll = 0; poll < kFirstSoundPolls && sound_.Take().empty(); ++poll) platform::SleepMs(1);
  sound_.DiscardQueued();
}

void AviWriter::Close() {
  std::lock_guard lock(mutex_);
  if (!file_.isOpen()) return;
  Finish();
  if (sound_.running()) sound_.Stop();
  soundOn_ = false;
  Publish();
}

void AviWriter::Finish() {
  size_t entries = index_.size();
  uint32_t end = position_;
  const bool indexed = WriteIndex(entries, end);
  index_.Truncate(entries);
  position_ = end;
  const AviIndexTally tally = TallyIndex(index_, entries);
  if (tally.pictures == 0) {
    // A movie without a single picture plays nowhere: saved before the first frame
    // came, or on a volume too full to hold one.
    std::fprintf(stderr, "vizora: %s: no picture was recorded, not kept\n", file_.path().c_str());
    file_.Remove();
    file_.Close();
    return;
  }
  AviHeaderFields header;
  header.frameIntervalMs = interval_;
  header.width = width_;
  header.height = height_;
  header.videoEntries = tally.videoEntries;
  header.soundBytes = tally.soundBytes;
  header.flags = kAviWasCaptureFile;
  if (indexed) header.flags |= kAviHasIndex | (tally.repeats ? kAviMustUseIndex : 0);
  const uint32_t fileEnd = indexed ? end + kAviChunkHeaderBytes + index_.bytes() : end;
  header.riffSize = fileEnd - 8;
  header.moviSize = end - kAviMoviOffset;
  const auto bytes = BuildAviHeader(header);
  const iovec piece{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  // The chunks and the index reach the disk before the header that vouches for them;
  // until then a power cut leaves a placeholder that the repair recognises.
  file_.Sync();
  file_.WriteAt(0, {&piece, 1});
  file_.Close();
}

bool AviWriter::WriteIndex(size_t& entries, uint32_t& end) {
  // A volume that fills up before the index is written keeps the chunks whose index
  // still fits into the space the failed write found; a few tries, since space may
  // change meanwhile.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const size_t written = WriteAviIndex(file_, end, index_, entries);
    if (written == kAviChunkHeaderBytes + entries * kAviIndexEntryBytes) return true;
    const int error = errno;
    file_.Cut(end);
    if (!OutOfSpace(error)) return false;
    const AviIndexPrefix kept = FittingIndexPrefix(index_, entries, uint64_t{end} + written);
    if (kept.entries == entries) return false;
    entries = kept.entries;
    end = kept.end;
    file_.Cut(end);
  }
  return false;
}

bool AviWriter::isOpen() const {
  std::lock_guard lock(mutex_);
  return file_.isOpen();
}

bool AviWriter::soundOn() const {
  std::lock_guard lock(mutex_);
  return soundOn_;
}

uint32_t AviWriter::movieBytes() const {
  std::lock_guard lock(mutex_);
  return movieBytes_;
}

uint32_t AviWriter::deliveredChecksum() const {
  std::lock_guard lock(mutex_);
  return deliveredChecksum_;
}

AviWriter::Counters AviWriter::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

void AviWriter::Publish() {
  if (progress_ == nullptr) return;
  progress_->framesWritten = counters_.slotsTotal;
  progress_->framesCaptured = counters_.framesDelivered;
  progress_->frameIntervalMs = interval_;
  progress_->soundOn = soundOn_;
}

}  // namespace vizora
