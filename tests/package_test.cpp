// scripts/package.sh: the .ipk that opkg installs on a receiver and the plain
// .tar.gz beside it, checked member by member, field by field and file by
// file with the tools a box's owner would use (ar, tar, dpkg-deb).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

// ORVANE_SOURCE_DIR has to expand to a string literal, because it is joined to the script's
// relative path by literal concatenation at compile time.
const char kPackageScript[] = ORVANE_SOURCE_DIR "/scripts/package.sh";

// A dist directory holding stand-ins for the cross-built programs of `arch`.
void writeDist(const TempDir& dist, const std::string& arch) {
  // The programs go in a subdirectory named after the CPU. Each file's content names the program
  // and the CPU, so an extraction below can tell exactly which file landed where.
  mkdir(dist.file(arch).c_str(), 0755);
  for (const char* program : {"orvane", "orvane-dump"}) {
    std::string path = dist.file(arch + "/" + program);
    writeFile(path, std::string("built ") + program + " for " + arch + "\n");
    // The mode is 0700, yet kDataMembers expects rwxr-xr-x. The archives must therefore get their
    // modes from the packaging, not copy them from the dist files.
    chmod(path.c_str(), 0700);
  }
}

RunResult package(const TempDir& dist, const std::string& arch) {
  // The version and maintainer set here reappear in the file names and control fields checked
  // below. SOURCE_DATE_EPOCH=0 fixes the timestamps the archive tools record.
  return runProgram({"env", "ORVANE_DIST=" + dist.path(), "ORVANE_VERSION=1.2.3",
                     "ORVANE_MAINTAINER=Box Owner <owner@example.org>", "SOURCE_DATE_EPOCH=0",
                     "bash", kPackageScript, arch},
                    120);
}

// The script sees `argument` as $1, with "sh" as $0. A path is handed over without being quoted
// into the script text.
RunResult shell(const std::string& script, const std::string& argument) {
  return runProgram({"sh", "-c", script, "sh", argument});
}

// "MODE OWNER NAME" per member of a gzip'd tar archive, sizes and times left out.
std::vector<std::string> members(const std::string& listing) {
  // Each line of `tar -tv` is split at blanks, and runs of blanks yield no empty fields. For
  // example, "-rwxr-xr-x 0/0  42 1970-01-01 00:00 ./usr/bin/orvane" gives six fields and becomes
  // "-rwxr-xr-x 0/0 ./usr/bin/orvane".
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < listing.size()) {
    size_t end = listing.find('\n', begin);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(begin, end - begin);
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
      size_t blank = line.find(' ', at);
      if (blank == std::string::npos) blank = line.size();
      if (blank > at) fields.push_back(line.substr(at, blank - at));
      at = blank + 1;
    }
    // Lines with fewer than six fields are dropped, such as an empty line. What remains is mode,
    // owner/group and the last field, the name.
    if (fields.size() >= 6) lines.push_back(fields[0] + " " + fields[1] + " " + fields.back());
    begin = end + 1;
  }
  return lines;
}

// These are compared as a whole vector, so the order counts as well as the content: each directory
// comes before what it holds. Owners are shown as 0/0 because every listing uses --numeric-owner.
const std::vector<std::string> kDataMembers = {
    "drwxr-xr-x 0/0 ./",
    "drwxr-xr-x 0/0 ./usr/",
    "drwxr-xr-x 0/0 ./usr/bin/",
    "-rwxr-xr-x 0/0 ./usr/bin/orvane",
    "-rwxr-xr-x 0/0 ./usr/bin/orvane-dump",
    "drwxr-xr-x 0/0 ./var/",
    "drwxr-xr-x 0/0 ./var/etc/",
    "-rw-r--r-- 0/0 ./var/etc/orvane.xml.example",
};

TEST(PackageScript, IpkAndTarballOfEachCpu) {
  struct Case {
    const char* arch;
    const char* ipkArch;  // as the receiver images name the CPU
  } cases[] = {
      {"armhf", "armv7ahf-neon"},
      {"aarch64", "aarch64"},
      {"mipsel", "mips32el"},
      {"s390x", "s390x"},
  };
  // Finding the root element proves the example was really read. Otherwise the later equality
  // could compare two empty strings and pass.
  const std::string example = readFile(std::string(ORVANE_SOURCE_DIR) + "/docs/orvane.xml.example");
  ASSERT_NE(std::string::npos, example.find("<orvane>"));
  for (const Case& c : cases) {
    TempDir dist;
    writeDist(dist, c.arch);
    RunResult made = package(dist, c.arch);
    ASSERT_EQ(0, made.status) << c.arch << "\n" << made.err;
    const std::string ipk = dist.file(std::string("orvane_1.2.3_") + c.ipkArch + ".ipk");
    const std::string tarball = dist.file(std::string("orvane-1.2.3-") + c.arch + ".tar.gz");
    // Standard output holds exactly the two paths made, the .ipk first.
    EXPECT_EQ(ipk + "\n" + tarball + "\n", made.out) << c.arch;

    // opkg reads debian-binary first, then the control, then the data.
    RunResult order = runProgram({"ar", "t", ipk});
    EXPECT_EQ("debian-binary\ncontrol.tar.gz\ndata.tar.gz\n", order.out) << c.arch << order.err;
    EXPECT_EQ("2.0\n", runProgram({"ar", "p", ipk, "debian-binary"}).out) << c.arch;

    // The control archive holds its root and one file, control, and nothing else.
    EXPECT_EQ((std::vector<std::string>{"drwxr-xr-x 0/0 ./", "-rw-r--r-- 0/0 ./control"}),
              members(shell("ar p \"$1\" control.tar.gz | tar --numeric-owner -tzvf -", ipk).out))
        << c.arch;
    std::string control = shell("ar p \"$1\" control.tar.gz | tar -xzOf - ./control", ipk).out;
    for (const std::string& field :
         {std::string("Package: orvane\n"), std::string("Version: 1.2.3\n"),
          std::string("Architecture: ") + c.ipkArch + "\n",
          std::string("Maintainer: Box Owner <owner@example.org>\n"),
          std::string("Description: Fills the receiver's EPG database")}) {
      EXPECT_NE(std::string::npos, control.find(field)) << c.arch << ": " << field << "\n" << control;
    }
    // Package must be the first field, not merely present.
    EXPECT_EQ(0u, control.find("Package: orvane\n")) << c.arch;

    // The same files in the package's data and in the plain archive.
    EXPECT_EQ(kDataMembers,
              members(shell("ar p \"$1\" data.tar.gz | tar --numeric-owner -tzvf -", ipk).out))
        << c.arch;
    // The plain archive lists the same members, in the same order, as the package's data.
    EXPECT_EQ(kDataMembers, members(shell("tar --numeric-owner -tzvf \"$1\"", tarball).out)) << c.arch;
    EXPECT_EQ(std::string("built orvane for ") + c.arch + "\n",
              shell("tar -xzOf \"$1\" ./usr/bin/orvane", tarball).out)
        << c.arch;
    EXPECT_EQ(std::string("built orvane-dump for ") + c.arch + "\n",
              shell("ar p \"$1\" data.tar.gz | tar -xzOf - ./usr/bin/orvane-dump", ipk).out)
        << c.arch;
    EXPECT_EQ(example, shell("tar -xzOf \"$1\" ./var/etc/orvane.xml.example", tarball).out)
        << c.arch;

    // Debian's own reader takes the package as well.
    if (!findOnPath("dpkg-deb").empty()) {
      RunResult info = runProgram({"dpkg-deb", "--field", ipk, "Package", "Version", "Architecture"});
      EXPECT_EQ(std::string("Package: orvane\nVersion: 1.2.3\nArchitecture: ") + c.ipkArch + "\n",
                info.out)
          << c.arch << info.err;
      RunResult contents = runProgram({"dpkg-deb", "--contents", ipk});
      EXPECT_EQ(0, contents.status) << c.arch << contents.err;
      EXPECT_NE(std::string::npos, contents.out.find("./usr/bin/orvane\n")) << c.arch;
    }
  }
}

// A known CPU without a build exits with 1; an unknown or empty CPU gets the usage text and exits
// with 2.
TEST(PackageScript, RefusesWithoutABuild) {
  struct Case {
    const char* arch;
    int status;
    const char* message;
  } cases[] = {
      {"armhf", 1, "package.sh: no "},
      {"powerpc", 2, "usage: scripts/package.sh armhf|aarch64|mipsel|s390x\n"},
      {"", 2, "usage: scripts/package.sh armhf|aarch64|mipsel|s390x\n"},
  };
  for (const Case& c : cases) {
    TempDir dist;
    RunResult made = package(dist, c.arch);
    EXPECT_EQ(c.status, made.status) << c.arch;
    // Position 0 means stderr starts with the message. For status 1 only the prefix is fixed.
    EXPECT_EQ(0u, made.err.find(c.message)) << c.arch << "\n" << made.err;
    // A refusal prints no path on standard output.
    EXPECT_EQ("", made.out) << c.arch;
  }
}

}  // namespace
