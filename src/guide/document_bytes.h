// The bytes of a document that Orvane reads (an XMLTV guide, a channel map,
// a source list, a bouquet), as they were before compression: gzip, xz,
// lzma or none, told by the file's first bytes whatever its name. They come
// out in blocks, so memory stays flat however long the document is, and a
// stream that expands too far, a broken or truncated one, is refused with a
// reason.
#ifndef ORVANE_GUIDE_DOCUMENT_BYTES_H_
#define ORVANE_GUIDE_DOCUMENT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// How far one document may expand or grow.
struct DocumentLimits {
  uint64_t maxInflateRatio = 100;          // decompressed output beyond this many times its input ...
  uint64_t inflateRatioFloor = 16 << 20;   // ... once more than this has come out, refuses it
  uint64_t maxDocumentBytes = 4ull << 30;  // a longer document (after decompression) is refused
  uint64_t maxDecoderMemory = 80 << 20;    // an xz or lzma stream whose dictionary needs more is refused
};

// Where a document's file comes from, which decides how it is opened.
enum class DocumentFile {
  kDownloaded,  // a file of the run's own download directory: a symbolic link is not
                // followed and a file with a second name is refused (openPrivateFile)
  kNamed,       // a file the configuration names (a map, a list, a bouquet): links
                // are followed; it must still be a regular file
};

// How a document's bytes are stored, as its first bytes tell.
enum class Compression { kPlain, kGzip, kXz, kLzma };

// "plain", "gzip", "xz" or "lzma".
const char* compressionName(Compression compression);

// Returns the compression that a file's first bytes (as many as are there,
// at least 13 when the file has them) show: kGzip for 1F 8B, kXz for the xz
// magic FD 37 7A 58 5A 00, kLzma for a legacy .lzma header (valid
// properties, a dictionary size of 2^n or 2^n + 2^(n-1) and an uncompressed
// size that is unknown or below 256 GiB), kPlain for anything else. Sets
// *foreign to the name of a compression that is not read ("bzip2", "zip",
// "zstd") when the bytes start like one, else to "".
Compression compressionOfHead(const unsigned char* head, size_t length, std::string* foreign);

// One document's decompressed bytes, read block by block.
class DocumentBytes {
 public:
  explicit DocumentBytes(const DocumentLimits& limits);
  ~DocumentBytes();
  DocumentBytes(const DocumentBytes&) = delete;
  DocumentBytes& operator=(const DocumentBytes&) = delete;

  // Opens the file at `path` and tells its compression. Returns true when
  // it is ready to read; false with *problem for a file that is missing or
  // not a regular file ("no document (PATH missing or not a plain file)"),
  // one compressed in a way that is not read, or a decoder that could not
  // start. Call it once.
  bool open(const std::string& path, DocumentFile file, std::string* problem);

  // Puts the next decompressed bytes, at most `capacity` of them, into
  // `block`. Returns their count, 0 at the document's end; -1 with *problem
  // for a read error, a stream that is broken or ends early (a truncated
  // download), one that expands beyond the ratio or needs more decoder
  // memory, or a document longer than the limit. After -1 it returns -1.
  long read(char* block, size_t capacity, std::string* problem);

  Compression compression() const { return compression_; }
  uint64_t bytesIn() const { return totalIn_; }    // of the file, read so far
  uint64_t bytesOut() const { return totalOut_; }  // of the document, handed out so far

  // What takes compressed input apart (defined in the source).
  class Decoder;

 private:
  long readPlain(char* block, size_t capacity, std::string* problem);
  long readDecoded(char* block, size_t capacity, std::string* problem);
  bool refill(std::string* problem);

  const DocumentLimits limits_;
  FILE* file_ = nullptr;
  Compression compression_ = Compression::kPlain;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<unsigned char[]> input_;
  size_t inputLength_ = 0;
  size_t inputUsed_ = 0;
  bool inputEnded_ = false;
  bool streamEnded_ = false;  // a compressed stream ended; only another may follow
  bool failed_ = false;
  uint64_t totalIn_ = 0;
  uint64_t totalOut_ = 0;
};

// Reads a whole document into *bytes (for short documents such as
// bouquets; limits.maxDocumentBytes bounds it). Returns true with *bytes;
// false with *problem as DocumentBytes gives it.
bool readWholeDocument(const std::string& path, DocumentFile file, const DocumentLimits& limits,
                       std::string* bytes, std::string* problem);

#endif  // ORVANE_GUIDE_DOCUMENT_BYTES_H_
