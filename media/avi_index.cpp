/*
 * Stores index entries in fixed blocks and derives a movie's closing figures from them. AviWriter
 * calls Reserve before it writes a chunk and Add once the chunk is whole, so Add needs no failure
 * path. At closing, WriteAviIndex runs first; on a full volume FittingIndexPrefix picks a shorter
 * prefix for another try, and TallyIndex then counts the entries that remain.
 */
#include "media/avi_index.h"

#include <algorithm>
#include <new>

namespace vizora {
namespace {

// File offset behind the padded data: the first chunk, at offset 4 with 100 bytes, ends at 4 + 344
// + 8 + 100 = 456.
uint32_t ChunkEnd(const AviIndexEntry& entry) {
  return entry.offset + kAviMoviOffset + kAviChunkHeaderBytes + entry.size;
}

}  // namespace

AviIndex::AviIndex() { Reserve(); }

bool AviIndex::Reserve() {
  if (size_ < blocks_.size() * kEntriesPerBlock) return true;
  if (blocks_.size() == blocks_.capacity()) {
    // Grown here, not in push_back, so that running out of memory is an answer
    // and not an exception.
    const size_t grown = std::max<size_t>(8, blocks_.capacity() * 2);
    std::vector<std::unique_ptr<Block>> larger;
    try {
      larger.reserve(grown);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (auto& block : blocks_) larger.push_back(std::move(block));
    blocks_.swap(larger);
  }
  std::unique_ptr<Block> block(new (std::nothrow) Block);
  if (!block) return false;
  // Cannot reallocate, since spare capacity was secured above.
  blocks_.push_back(std::move(block));
  return true;
}

void AviIndex::Add(const AviIndexEntry& entry) {
  (*blocks_[size_ / kEntriesPerBlock])[size_ % kEntriesPerBlock] = entry;
  ++size_;
}

void AviIndex::Truncate(size_t count) { size_ = std::min(size_, count); }

std::span<const AviIndexEntry> AviIndex::Run(size_t block, size_t count) const {
  const size_t first = block * kEntriesPerBlock;
  // Also keeps count - first from wrapping. With 1500 entries, block 0 yields 1024, block 1 yields
  // 476 and block 2 nothing.
  if (first >= count || block >= blocks_.size()) return {};
  return {blocks_[block]->data(), std::min(kEntriesPerBlock, count - first)};
}

AviIndexTally TallyIndex(const AviIndex& index, size_t count) {
  AviIndexTally tally;
  for (size_t i = 0; i < count; ++i) {
    const AviIndexEntry& entry = index[i];
    // A repeat points at an earlier picture, so its end never passes tally.end.
    const bool chunk = ChunkEnd(entry) > tally.end;
    if (chunk) tally.end = ChunkEnd(entry);
    if (entry.id == kVideoChunkId) {
      ++tally.videoEntries;
      if (chunk) {
        ++tally.pictures;
      } else {
        tally.repeats = true;
      }
    } else if (entry.id == kSoundChunkId) {
      ++tally.soundChunks;
      tally.soundBytes += entry.size;
    }
  }
  return tally;
}

AviIndexPrefix FittingIndexPrefix(const AviIndex& index, size_t count, uint64_t budget) {
  AviIndexPrefix best;
  uint32_t end = kAviHeaderBytes;
  for (size_t i = 0; i < count; ++i) {
    // A repeat leaves the end alone but still costs 16 index bytes. One 100-byte picture needs 456
    // + 8 + 16 = 480.
    end = std::max(end, ChunkEnd(index[i]));
    // Both the chunks' end and the index grow with the prefix: the first that does
    // not fit ends the search.
    if (end + kAviChunkHeaderBytes + uint64_t{kAviIndexEntryBytes} * (i + 1) > budget) break;
    best = {i + 1, end};
  }
  return best;
}

size_t WriteAviIndex(MovieFile& file, uint64_t position, const AviIndex& index, size_t count) {
  const uint32_t header[2] = {kIndexChunkId, static_cast<uint32_t>(count * kAviIndexEntryBytes)};
  const iovec head{const_cast<uint32_t*>(header), sizeof header};
  size_t written = file.WriteAt(position, {&head, 1});
  // The caller adds a short count to the chunks' end to get the budget for its next try.
  if (written != sizeof header) return written;
  for (size_t block = 0; block < index.blockCount(); ++block) {
    const std::span<const AviIndexEntry> run = index.Run(block, count);
    if (run.empty()) break;
    const iovec piece{const_cast<AviIndexEntry*>(run.data()), run.size_bytes()};
    const size_t part = file.WriteAt(position + written, {&piece, 1});
    written += part;
    if (part != run.size_bytes()) break;
  }
  return written;
}

}  // namespace vizora
