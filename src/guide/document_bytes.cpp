#include "guide/document_bytes.h"

#include <fcntl.h>
#include <lzma.h>
#include <zlib.h>

#include <cstring>

#include "base/private_file.h"

namespace {

// The file is read in blocks of this size.
constexpr size_t kInputSize = 64 * 1024;

uint32_t littleEndian32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A legacy .lzma file has no magic number, only a header of 13 bytes: the
// properties byte, the dictionary size and the uncompressed size. The
// checks are those that tell it apart from text: an XML document's "<?xm"
// is a valid properties byte but never such a dictionary size.
bool isLzmaHeader(const unsigned char* head, size_t length) {
  if (length < 13 || head[0] > (4 * 5 + 4) * 9 + 8) return false;
  const uint32_t dictionary = littleEndian32(head + 1);
  bool sizeShaped = false;
  for (int bit = 12; bit < 31 && !sizeShaped; ++bit) {
    sizeShaped = dictionary == (1u << bit) || dictionary == (1u << bit) + (1u << (bit - 1));
  }
  sizeShaped = sizeShaped || dictionary == (1u << 31) || dictionary == 0xFFFFFFFFu;
  if (!sizeShaped) return false;
  bool unknownSize = true;
  for (int i = 5; i < 13; ++i) unknownSize = unknownSize && head[i] == 0xFF;
  // Known sizes are below 2^38: the three top bytes are zero.
  return unknownSize || (head[10] == 0 && head[11] == 0 && head[12] == 0 && head[9] < 0x40);
}

bool startsWith(const unsigned char* head, size_t length, const char* magic, size_t magicLength) {
  return length >= magicLength && memcmp(head, magic, magicLength) == 0;
}

const char* lzmaProblem(lzma_ret result) {
  switch (result) {
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_FORMAT_ERROR: return "not in its format";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_DATA_ERROR: return "data is corrupt";
    default: return "decoding failed";
  }
}

}  // namespace

// Takes compressed input apart, one call at a time, into output.
class DocumentBytes::Decoder {
 public:
  enum Step { kGoing, kEnded, kBroken };
  virtual ~Decoder() = default;
  // Decodes from *in (*inLeft bytes) into *out (*outLeft bytes of room),
  // moving both on. `inputEnded` says that no input follows what is given.
  // Returns kEnded at the end of a stream, kBroken with *problem when the
  // data is broken, else kGoing.
  virtual Step decode(const unsigned char** in, size_t* inLeft, unsigned char** out,
                      size_t* outLeft, bool inputEnded, std::string* problem) = 0;
  // Prepares for another stream after one has ended and more input follows.
  // Returns false with *problem when the format has none.
  virtual bool restart(std::string* problem) = 0;
};

namespace {

class GzipDecoder : public DocumentBytes::Decoder {
 public:
  GzipDecoder() { memset(&stream_, 0, sizeof(stream_)); }
  ~GzipDecoder() override {
    if (started_) inflateEnd(&stream_);
  }
  bool start() {
    // 16 + MAX_WBITS: a gzip header and trailer around the deflate data.
    started_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    return started_;
  }
  Step decode(const unsigned char** in, size_t* inLeft, unsigned char** out, size_t* outLeft, bool,
              std::string* problem) override {
    // zlib counts in uInt; a block is far below its range.
    stream_.next_in = const_cast<Bytef*>(*in);
    stream_.avail_in = static_cast<uInt>(*inLeft);
    stream_.next_out = *out;
    stream_.avail_out = static_cast<uInt>(*outLeft);
    int result = inflate(&stream_, Z_NO_FLUSH);
    *in = stream_.next_in;
    *inLeft = stream_.avail_in;
    *out = stream_.next_out;
    *outLeft = stream_.avail_out;
    if (result == Z_STREAM_END) return kEnded;
    if (result == Z_OK || result == Z_BUF_ERROR) return kGoing;
    *problem = std::string("the gzip stream is broken (") +
               (stream_.msg != nullptr ? stream_.msg : "inflate failed") + ")";
    return kBroken;
  }
  // Another gzip member follows the one that ended, as `cat a.gz b.gz` makes.
  bool restart(std::string*) override { return inflateReset(&stream_) == Z_OK; }

 private:
  z_stream stream_;
  bool started_ = false;
};

// The xz container (several streams one after another, as xz itself reads
// them) or a legacy .lzma stream.
class LzmaDecoder : public DocumentBytes::Decoder {
 public:
  LzmaDecoder(Compression compression, uint64_t memoryLimit)
      : compression_(compression), memoryLimit_(memoryLimit) {}
  ~LzmaDecoder() override { lzma_end(&stream_); }
  bool start() {
    lzma_ret result = compression_ == Compression::kXz
                          ? lzma_stream_decoder(&stream_, memoryLimit_, LZMA_CONCATENATED)
                          : lzma_alone_decoder(&stream_, memoryLimit_);
    return result == LZMA_OK;
  }
  Step decode(const unsigned char** in, size_t* inLeft, unsigned char** out, size_t* outLeft,
              bool inputEnded, std::string* problem) override {
    stream_.next_in = *in;
    stream_.avail_in = *inLeft;
    stream_.next_out = *out;
    stream_.avail_out = *outLeft;
    lzma_ret result = lzma_code(&stream_, inputEnded ? LZMA_FINISH : LZMA_RUN);
    *in = stream_.next_in;
    *inLeft = stream_.avail_in;
    *out = stream_.next_out;
    *outLeft = stream_.avail_out;
    const char* name = compressionName(compression_);
    if (result == LZMA_STREAM_END) return kEnded;
    // LZMA_BUF_ERROR: no progress; at the input's end the caller calls it
    // truncated.
    if (result == LZMA_OK || result == LZMA_BUF_ERROR) return kGoing;
    if (result == LZMA_MEMLIMIT_ERROR) {
      *problem = std::string("the ") + name + " stream needs more than " +
                 std::to_string(memoryLimit_ >> 20) + " MiB to decode (refused)";
    } else {
      *problem = std::string("the ") + name + " stream is broken (" + lzmaProblem(result) + ")";
    }
    return kBroken;
  }
  // The xz decoder reads the streams that follow by itself; after a legacy
  // stream's end nothing may follow.
  bool restart(std::string* problem) override {
    *problem = std::string("the ") + compressionName(compression_) +
               " stream is broken (data after its end)";
    return false;
  }

 private:
  Compression compression_;
  uint64_t memoryLimit_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

const char* compressionName(Compression compression) {
  switch (compression) {
    case Compression::kGzip: return "gzip";
    case Compression::kXz: return "xz";
    case Compression::kLzma: return "lzma";
    case Compression::kPlain: break;
  }
  return "plain";
}

Compression compressionOfHead(const unsigned char* head, size_t length, std::string* foreign) {
  foreign->clear();
  if (startsWith(head, length, "\x1F\x8B", 2)) return Compression::kGzip;
  if (startsWith(head, length, "\xFD" "7zXZ\0", 6)) return Compression::kXz;
  if (isLzmaHeader(head, length)) return Compression::kLzma;
  // Formats a source may be offered in but that are not read: named, so
  // that the message says more than "not well-formed XML".
  if (startsWith(head, length, "BZh", 3) && length >= 4 && head[3] >= '1' && head[3] <= '9') {
    *foreign = "bzip2";
  } else if (startsWith(head, length, "PK\x03\x04", 4)) {
    *foreign = "zip";
  } else if (startsWith(head, length, "\x28\xB5\x2F\xFD", 4)) {
    *foreign = "zstd";
  }
  return Compression::kPlain;
}

DocumentBytes::DocumentBytes(const DocumentLimits& limits)
    : limits_(limits), input_(new unsigned char[kInputSize]) {}

DocumentBytes::~DocumentBytes() {
  if (file_ != nullptr) fclose(file_);
}

bool DocumentBytes::open(const std::string& path, DocumentFile file, std::string* problem) {
  file_ = file == DocumentFile::kDownloaded ? openPrivateFile(path, O_RDONLY, "rb")
                                            : openRegularFile(path);
  if (file_ == nullptr) {
    *problem = "no document (" + path + " missing or not a plain file)";
    return false;
  }
  if (!refill(problem)) return false;
  std::string foreign;
  compression_ = compressionOfHead(input_.get(), inputLength_, &foreign);
  if (!foreign.empty()) {
    *problem = "the document is " + foreign + "-compressed (read: plain, gzip, xz, lzma)";
    return false;
  }
  if (compression_ == Compression::kGzip) {
    std::unique_ptr<GzipDecoder> gzip(new GzipDecoder());
    if (gzip->start()) decoder_ = std::move(gzip);
  } else if (compression_ != Compression::kPlain) {
    std::unique_ptr<LzmaDecoder> lzma(new LzmaDecoder(compression_, limits_.maxDecoderMemory));
    if (lzma->start()) decoder_ = std::move(lzma);
  }
  if (compression_ != Compression::kPlain && decoder_ == nullptr) {
    *problem = std::string(compressionName(compression_)) + " decoder could not start";
    return false;
  }
  return true;
}

long DocumentBytes::read(char* block, size_t capacity, std::string* problem) {
  if (failed_) return -1;
  long got = decoder_ != nullptr ? readDecoded(block, capacity, problem)
                                 : readPlain(block, capacity, problem);
  if (got > 0) {
    totalOut_ += static_cast<uint64_t>(got);
    if (totalOut_ > limits_.maxDocumentBytes) {
      *problem = "the document is longer than " + std::to_string(limits_.maxDocumentBytes >> 20) +
                 " MiB";
      got = -1;
    }
  }
  failed_ = got < 0;
  return got;
}

bool DocumentBytes::refill(std::string* problem) {
  inputLength_ = fread(input_.get(), 1, kInputSize, file_);
  inputUsed_ = 0;
  totalIn_ += inputLength_;
  if (inputLength_ == 0) {
    if (ferror(file_)) {
      *problem = "read error";
      return false;
    }
    inputEnded_ = true;
  }
  return true;
}

long DocumentBytes::readPlain(char* block, size_t capacity, std::string* problem) {
  if (inputUsed_ < inputLength_) {
    size_t n = inputLength_ - inputUsed_ < capacity ? inputLength_ - inputUsed_ : capacity;
    memcpy(block, input_.get() + inputUsed_, n);
    inputUsed_ += n;
    return static_cast<long>(n);
  }
  if (inputEnded_) return 0;
  size_t n = fread(block, 1, capacity, file_);
  totalIn_ += n;
  if (n == 0 && ferror(file_)) {
    *problem = "read error";
    return -1;
  }
  if (n == 0) inputEnded_ = true;
  return static_cast<long>(n);
}

long DocumentBytes::readDecoded(char* block, size_t capacity, std::string* problem) {
  const char* name = compressionName(compression_);
  unsigned char* const begin = reinterpret_cast<unsigned char*>(block);
  unsigned char* out = begin;
  size_t outLeft = capacity;
  while (outLeft > 0) {
    if (inputUsed_ == inputLength_ && !inputEnded_ && !refill(problem)) return -1;
    if (streamEnded_) {
      if (inputUsed_ == inputLength_) break;  // the document's end
      if (!decoder_->restart(problem)) return -1;
      streamEnded_ = false;
    }
    const unsigned char* in = input_.get() + inputUsed_;
    size_t inLeft = inputLength_ - inputUsed_;
    const size_t roomBefore = outLeft;
    Decoder::Step step = decoder_->decode(&in, &inLeft, &out, &outLeft, inputEnded_, problem);
    const bool progress = inLeft != inputLength_ - inputUsed_ || outLeft != roomBefore;
    inputUsed_ = inputLength_ - inLeft;
    if (step == Decoder::kBroken) return -1;
    if (step == Decoder::kEnded) {
      streamEnded_ = true;
    } else if (!progress && inputUsed_ == inputLength_ && inputEnded_) {
      *problem = std::string("the ") + name + " stream ends early (truncated download?)";
      return -1;
    } else if (!progress && inputUsed_ < inputLength_) {
      *problem = std::string("the ") + name + " stream is broken (no progress)";
      return -1;
    }
  }
  const long got = static_cast<long>(out - begin);
  // Streaming keeps the memory flat whatever comes out; the ratio keeps a
  // few kilobytes from occupying the run for hours.
  const uint64_t after = totalOut_ + static_cast<uint64_t>(got);
  if (after > limits_.inflateRatioFloor && after / limits_.maxInflateRatio > totalIn_) {
    *problem = std::string("the ") + name + " stream expands more than " +
               std::to_string(limits_.maxInflateRatio) + "-fold (refused as a decompression bomb)";
    return -1;
  }
  return got;
}

bool readWholeDocument(const std::string& path, DocumentFile file, const DocumentLimits& limits,
                       std::string* bytes, std::string* problem) {
  bytes->clear();
  DocumentBytes document(limits);
  if (!document.open(path, file, problem)) return false;
  char block[16 * 1024];
  for (;;) {
    long got = document.read(block, sizeof(block), problem);
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(block, static_cast<size_t>(got));
  }
}
