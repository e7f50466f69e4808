/*
 * Tests DocumentBytes, which opens a file, tells plain, gzip, xz or lzma from its first bytes, and
 * hands back the decompressed document through repeated read calls. It also refuses decompression
 * bombs, documents over a size limit, xz dictionaries over a memory limit, and files that are not
 * plain files. readAll drives it the way any caller must: open first, then read until a call
 * returns 0 (the end) or a negative number (a failure). readBytes first writes the given bytes to
 * a temporary file. The tests compare the whole output, the detected compression and the start of
 * the problem text.
 */
#include "guide/document_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const Compression kAllCompressions[] = {Compression::kPlain, Compression::kGzip, Compression::kXz,
                                        Compression::kLzma};

// A document of `bytes` bytes that compresses about as guide text does.
std::string guideLikeText(size_t bytes) {
  // The header makes each document start as guide XML does; after it comes a run of programme
  // lines.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  // A fixed seed gives the same text on every run, so sizes, ratios and damage offsets repeat
  // exactly.
  unsigned state = 12345;
  while (text.size() < bytes) {
    // The classic linear congruential step; unsigned arithmetic wraps modulo 2^32, which is
    // defined behaviour.
    state = state * 1103515245u + 12345u;
    text += "  <programme channel=\"ch" + std::to_string(state % 300) + ".se\"><title>";
    for (int k = 0; k < 12; ++k) {
      state = state * 1103515245u + 12345u;
      // Letters come from the upper bits, since the low bits of this generator repeat with a short
      // period.
      text += static_cast<char>('a' + (state >> 16) % 26);
      // A space follows the 5th and 10th letters (k = 4 and 9), so each title reads as three
      // words.
      if (k % 5 == 4) text += ' ';
    }
    text += "</title></programme>\n";
  }
  // Cuts the last line to give exactly `bytes` bytes, even mid-tag; only the length and the
  // compressibility matter here.
  text.resize(bytes);
  return text;
}

// `opened` is whether open succeeded, and `whole` is whether reading reached its end without a
// failure. `problem` holds whatever open or read reported.
struct Read {
  bool opened = false;
  bool whole = false;
  std::string bytes;
  std::string problem;
  Compression compression = Compression::kPlain;
};

// Reads a file to its end or its first fault, `capacity` bytes at a time.
Read readAll(const std::string& path, const DocumentLimits& limits = DocumentLimits(),
             size_t capacity = 64 * 1024, DocumentFile file = DocumentFile::kDownloaded) {
  Read read;
  DocumentBytes document(limits);
  // The compression can be asked for only after open succeeds, so a failed open returns before
  // that.
  read.opened = document.open(path, file, &read.problem);
  if (!read.opened) return read;
  read.compression = document.compression();
  std::vector<char> block(capacity);
  for (;;) {
    // A negative count means failure. The next call must fail as well, so a caller that reads on
    // never gets bytes after a fault.
    long got = document.read(block.data(), capacity, &read.problem);
    if (got < 0) {
      EXPECT_EQ(-1, document.read(block.data(), capacity, &read.problem)) << "stays failed";
      return read;
    }
    // 0 is the end of the document, not an empty block.
    if (got == 0) break;
    read.bytes.append(block.data(), static_cast<size_t>(got));
  }
  read.whole = true;
  // bytesOut counts the decompressed bytes handed out, which must equal what the loop collected.
  EXPECT_EQ(read.bytes.size(), document.bytesOut());
  return read;
}

// The file is always named "document" and opened as kDownloaded, the default of readAll.
Read readBytes(const std::string& fileBytes, const DocumentLimits& limits = DocumentLimits(),
               size_t capacity = 64 * 1024) {
  TempDir dir;
  writeFile(dir.file("document"), fileBytes);
  return readAll(dir.file("document"), limits, capacity);
}

TEST(DocumentBytes, EveryCompressionGivesTheDocumentBack) {
  // 300 KB: several input and output blocks; capacities that do not divide
  // them, and one byte at a time through a short document.
  const std::string text = guideLikeText(300 * 1000);
  for (Compression compression : kAllCompressions) {
    const std::string bytes = compressed(text, compression);
    // 1000 and 7 do not divide the 64 KiB blocks, so blocks end in the middle of decoder output.
    for (size_t capacity : {size_t(64 * 1024), size_t(1000), size_t(7)}) {
      std::string label = std::string(compressionName(compression)) + " in blocks of " +
                          std::to_string(capacity);
      Read read = readBytes(bytes, DocumentLimits(), capacity);
      ASSERT_TRUE(read.whole) << label << ": " << read.problem;
      EXPECT_EQ(compression, read.compression) << label;
      EXPECT_TRUE(read.bytes == text) << label << ": " << read.bytes.size() << " bytes";
    }
    Read tiny = readBytes(compressed("<tv/>", compression), DocumentLimits(), 1);
    EXPECT_EQ("<tv/>", tiny.bytes) << compressionName(compression) << ": " << tiny.problem;
    // A compressed empty document is still a complete stream, so it reads whole, with no bytes.
    Read empty = readBytes(compressed("", compression));
    EXPECT_TRUE(empty.whole) << compressionName(compression) << ": " << empty.problem;
    EXPECT_EQ("", empty.bytes) << compressionName(compression);
  }
}

TEST(DocumentBytes, StreamsOneAfterAnother) {
  // `cat a.gz b.gz` and `cat a.xz b.xz` are one document each, as gzip and xz
  // read them; so is xz's padding of zero bytes between streams.
  for (Compression compression : {Compression::kGzip, Compression::kXz}) {
    // Two complete streams back to back; the output must be both documents joined.
    std::string bytes = compressed("<tv>", compression) + compressed("</tv>\n", compression);
    Read read = readBytes(bytes);
    EXPECT_TRUE(read.whole) << compressionName(compression) << ": " << read.problem;
    EXPECT_EQ("<tv></tv>\n", read.bytes) << compressionName(compression);
  }
  // Eight zero bytes is a multiple of four, the only padding length xz allows between streams.
  Read padded = readBytes(compressed("<tv>", Compression::kXz) + std::string(8, '\0') +
                          compressed("</tv>", Compression::kXz));
  EXPECT_EQ("<tv></tv>", padded.bytes) << padded.problem;
}

TEST(DocumentBytes, TruncatedAndBrokenStreams) {
  const std::string text = guideLikeText(200 * 1000);
  struct Case {
    Compression compression;
    const char* damage;
    const char* problem;
  } cases[] = {
      {Compression::kGzip, "half", "the gzip stream ends early (truncated download?)"},
      {Compression::kGzip, "last byte", "the gzip stream ends early (truncated download?)"},
      {Compression::kGzip, "header only", "the gzip stream ends early (truncated download?)"},
      {Compression::kGzip, "bytes overwritten", "the gzip stream is broken ("},
      {Compression::kGzip, "garbage after", "the gzip stream is broken ("},
      {Compression::kXz, "half", "the xz stream ends early (truncated download?)"},
      {Compression::kXz, "last byte", "the xz stream ends early (truncated download?)"},
      {Compression::kXz, "header only", "the xz stream ends early (truncated download?)"},
      {Compression::kXz, "bytes overwritten", "the xz stream is broken (data is corrupt)"},
      {Compression::kXz, "garbage after", "the xz stream is broken ("},
      {Compression::kLzma, "half", "the lzma stream ends early (truncated download?)"},
      {Compression::kLzma, "last byte", "the lzma stream ends early (truncated download?)"},
      {Compression::kLzma, "header only", "the lzma stream ends early (truncated download?)"},
      {Compression::kLzma, "bytes overwritten", "the lzma stream is broken (data is corrupt)"},
      {Compression::kLzma, "garbage after", "the lzma stream is broken (data after its end)"},
  };
  // whole is indexed by the Compression value cast to int, so this order must follow those values:
  // plain, gzip, xz, lzma.
  const std::string whole[] = {text, compressed(text, Compression::kGzip),
                               compressed(text, Compression::kXz),
                               compressed(text, Compression::kLzma)};
  for (const Case& c : cases) {
    std::string bytes = whole[static_cast<int>(c.compression)];
    const std::string damage = c.damage;
    if (damage == "half") bytes.resize(bytes.size() / 2);
    if (damage == "last byte") bytes.resize(bytes.size() - 1);
    // 13 bytes is the length of an lzma header (5 property bytes and an 8-byte size), so every
    // stream keeps its header and loses the data.
    if (damage == "header only") bytes.resize(13);
    if (damage == "bytes overwritten") {
      // Overwrites 64 bytes a third of the way in with 0x55, far from the header and the trailer.
      for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) bytes[i] = '\x55';
    }
    // Text after a complete stream; for gzip and xz it cannot be read as another stream.
    if (damage == "garbage after") bytes += "GARBAGE AFTER THE END";
    std::string label = std::string(compressionName(c.compression)) + ", " + c.damage;
    Read read = readBytes(bytes);
    EXPECT_TRUE(read.opened) << label << ": " << read.problem;
    EXPECT_FALSE(read.whole) << label;
    // find returns 0 only when the problem starts with the expected text. Cases ending in "("
    // accept any cause the decoder names.
    EXPECT_EQ(0u, read.problem.find(c.problem)) << label << ": " << read.problem;
  }
}

TEST(DocumentBytes, BombsAndLongDocumentsAreRefused) {
  // 24 MiB of blanks compress several hundred-fold with every method; past
  // the floor (here 1 MiB) the ratio refuses them long before their end
  // (as soon as the output passes 100 times the input read so far).
  const std::string blanks(24 << 20, ' ');
  DocumentLimits limits;
  // Below 1 MiB of output the ratio is not checked; past it, output over 100 times the input read
  // so far is refused.
  limits.inflateRatioFloor = 1 << 20;
  for (Compression compression : {Compression::kGzip, Compression::kXz, Compression::kLzma}) {
    Read read = readBytes(compressed(blanks, compression, 1), limits);
    EXPECT_FALSE(read.whole) << compressionName(compression);
    EXPECT_EQ(std::string("the ") + compressionName(compression) +
                  " stream expands more than 100-fold (refused as a decompression bomb)",
              read.problem);
    // Refused before a third of the 24 MiB came out, so the limit works during decoding, not at
    // the end.
    EXPECT_LT(read.bytes.size(), blanks.size() / 3) << compressionName(compression);
  }
  // Below the floor the same ratio is read: a small document compresses well.
  Read small = readBytes(compressed(std::string(100000, ' '), Compression::kXz));
  EXPECT_TRUE(small.whole) << small.problem;

  DocumentLimits short_;
  // 1 MiB is 1,048,576 bytes; the 1,100,000-byte text passes it with every compression, plain
  // included.
  short_.maxDocumentBytes = 1 << 20;
  for (Compression compression : kAllCompressions) {
    Read read = readBytes(compressed(guideLikeText(1100000), compression, 1), short_);
    EXPECT_FALSE(read.whole) << compressionName(compression);
    EXPECT_EQ("the document is longer than 1 MiB", read.problem) << compressionName(compression);
  }
}

TEST(DocumentBytes, XzDictionaryBeyondTheDecoderMemoryIsRefused) {
  // Preset 6 writes an 8 MiB dictionary; preset 0 a 256 KiB one.
  DocumentLimits limits;
  // 2 << 20 is 2 MiB, between the 256 KiB dictionary of preset 0 and the 8 MiB one of preset 6.
  limits.maxDecoderMemory = 2 << 20;
  const std::string text = guideLikeText(10000);
  for (Compression compression : {Compression::kXz, Compression::kLzma}) {
    Read large = readBytes(compressed(text, compression, 6), limits);
    EXPECT_FALSE(large.whole) << compressionName(compression);
    EXPECT_EQ(std::string("the ") + compressionName(compression) +
                  " stream needs more than 2 MiB to decode (refused)",
              large.problem);
    Read small = readBytes(compressed(text, compression, 0), limits);
    EXPECT_TRUE(small.whole) << compressionName(compression) << ": " << small.problem;
  }
}

TEST(DocumentBytes, CompressionByTheFirstBytes) {
  struct Case {
    std::string head;
    Compression compression;
    const char* foreign;
  } cases[] = {
      {"\x1F\x8B\x08\x00", Compression::kGzip, ""},
      {std::string("\xFD" "7zXZ\0\0\x04", 8), Compression::kXz, ""},
      // Properties 0x5D, 8 MiB dictionary, size unknown / 1000 bytes.
      {std::string("\x5D\x00\x00\x80\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 14), Compression::kLzma, ""},
      {std::string("\x5D\x00\x00\x80\x00\xE8\x03\x00\x00\x00\x00\x00\x00\x00", 14), Compression::kLzma, ""},
      // 12 MiB (2^23 + 2^22) is a dictionary size xz writes too.
      {std::string("\x5D\x00\x00\xC0\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 13), Compression::kLzma, ""},
      // A dictionary of 2^23 + 1, or a size of 2^40: not lzma.
      {std::string("\x5D\x01\x00\x80\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 13), Compression::kPlain, ""},
      {std::string("\x5D\x00\x00\x80\x00\x00\x00\x00\x00\x00\x01\x00\x00", 13), Compression::kPlain, ""},
      {"\x5D\x00\x00\x80", Compression::kPlain, ""},  // too short for its header
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", Compression::kPlain, ""},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", Compression::kPlain, ""},
      {"\n\n<tv>", Compression::kPlain, ""},
      {"\x1F", Compression::kPlain, ""},
      {"", Compression::kPlain, ""},
      {"BZh91AY&SY", Compression::kPlain, "bzip2"},
      {"BZhx", Compression::kPlain, ""},
      {"PK\x03\x04\x14\x00", Compression::kPlain, "zip"},
      {"\x28\xB5\x2F\xFD\x04\x00", Compression::kPlain, "zstd"},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so each case checks that compressionOfHead sets it, to "" when no other
    // format is named.
    std::string foreign = "left over";
    Compression compression = compressionOfHead(
        reinterpret_cast<const unsigned char*>(c.head.data()), c.head.size(), &foreign);
    EXPECT_EQ(c.compression, compression) << hexBytes(c.head);
    EXPECT_EQ(c.foreign, foreign) << hexBytes(c.head);
  }
  // A bzip2 head fails at open, not at read; the message names what was found and what can be
  // read.
  Read bzip2 = readBytes("BZh91AY&SY\x01\x02");
  EXPECT_FALSE(bzip2.opened);
  EXPECT_EQ("the document is bzip2-compressed (read: plain, gzip, xz, lzma)", bzip2.problem);
}

TEST(DocumentBytes, WhichFilesOpen) {
  TempDir dir;
  writeFile(dir.file("map"), "<channels/>");
  // The link points at a plain file, so only the way the file is opened decides whether the link
  // opens.
  ASSERT_EQ(0, symlink(dir.file("map").c_str(), dir.file("link").c_str()));
  ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0600));
  ASSERT_EQ(0, mkdir(dir.file("directory").c_str(), 0700));
  struct Case {
    const char* name;
    DocumentFile file;
    bool opens;
  } cases[] = {
      {"map", DocumentFile::kDownloaded, true},   {"map", DocumentFile::kNamed, true},
      {"link", DocumentFile::kDownloaded, false}, {"link", DocumentFile::kNamed, true},
      {"fifo", DocumentFile::kDownloaded, false}, {"fifo", DocumentFile::kNamed, false},
      {"directory", DocumentFile::kNamed, false}, {"missing", DocumentFile::kNamed, false},
  };
  for (const Case& c : cases) {
    std::string label = std::string(c.name) +
                        (c.file == DocumentFile::kNamed ? " named" : " downloaded");
    // kDownloaded opens only a plain file itself; kNamed follows a symlink. Neither opens a fifo,
    // a directory or a missing path, and all of these give the same message.
    Read read = readAll(dir.file(c.name), DocumentLimits(), 1024, c.file);
    EXPECT_EQ(c.opens, read.opened) << label << ": " << read.problem;
    if (c.opens) {
      EXPECT_EQ("<channels/>", read.bytes) << label;
    } else {
      EXPECT_EQ("no document (" + dir.file(c.name) + " missing or not a plain file)", read.problem)
          << label;
    }
  }
  std::string bytes, problem;
  writeFile(dir.file("bouquet.xz"), compressed("#SERVICE 1:0:1:3EB:3:46:E010000:0:0:0:\n",
                                               Compression::kXz));
  // readWholeDocument does the open and the reads in one call into a string; the content need not
  // be XML.
  EXPECT_TRUE(readWholeDocument(dir.file("bouquet.xz"), DocumentFile::kNamed, DocumentLimits(),
                                &bytes, &problem))
      << problem;
  EXPECT_EQ("#SERVICE 1:0:1:3EB:3:46:E010000:0:0:0:\n", bytes);
}

}  // namespace
