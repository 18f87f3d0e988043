#pragma once
// The movie's "idx1" entries, kept in memory until the movie is closed, in blocks
// of 1024 entries. Blocks are allocated as a movie grows and kept for the next
// movie, so a recording allocates nothing once the blocks it needs exist.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "media/avi_layout.h"
#include "media/movie_file.h"

namespace vizora {

class AviIndex {
 public:
  static constexpr size_t kEntriesPerBlock = 1024;

  AviIndex();
  AviIndex(const AviIndex&) = delete;
  AviIndex& operator=(const AviIndex&) = delete;

  // Makes sure the next Add has a place; false when no memory can be had for it.
  bool Reserve();
  // Appends an entry; Reserve must have succeeded since the last Add.
  void Add(const AviIndexEntry& entry);
  // Forgets the entries from `count` on; the blocks stay.
  void Truncate(size_t count);
  void Clear() { Truncate(0); }

  size_t size() const { return size_; }
  uint32_t bytes() const { return static_cast<uint32_t>(size_ * kAviIndexEntryBytes); }
  const AviIndexEntry& operator[](size_t i) const { return (*blocks_[i / kEntriesPerBlock])[i % kEntriesPerBlock]; }
  size_t blockCount() const { return blocks_.size(); }
  // Entries [0, count) as runs of contiguous memory, block by block.
  std::span<const AviIndexEntry> Run(size_t block, size_t count) const;

 private:
  using Block = std::array<AviIndexEntry, kEntriesPerBlock>;
  std::vector<std::unique_ptr<Block>> blocks_;
  size_t size_ = 0;
};

// What a prefix of the index holds, for the header. A chunk is the entry that
// reaches past every chunk before it; an entry that points back is a repeat.
struct AviIndexTally {
  uint32_t videoEntries = 0;
  uint32_t pictures = 0;      // picture chunks (video entries without the repeats)
  uint32_t soundChunks = 0;
  uint32_t soundBytes = 0;
  bool repeats = false;
  uint32_t end = kAviHeaderBytes;  // file offset behind the last chunk
};
AviIndexTally TallyIndex(const AviIndex& index, size_t count);

// The longest prefix of the index whose chunks and "idx1" chunk end within `budget`
// bytes of file: what is kept when the volume fills before the index is written.
struct AviIndexPrefix {
  size_t entries = 0;
  uint32_t end = kAviHeaderBytes;
};
AviIndexPrefix FittingIndexPrefix(const AviIndex& index, size_t count, uint64_t budget);

// Writes the "idx1" chunk with entries [0, count) at `position`: the bytes written,
// 8 + 16 x count unless a write failed (errno says why).
size_t WriteAviIndex(MovieFile& file, uint64_t position, const AviIndex& index, size_t count);

}  // namespace vizora
