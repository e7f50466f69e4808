#include "run/receiver_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kDir = "s:/enigma/epgSQLiteDir=";
const std::string kZone = "s:/elitedvb/timezone=";
const std::string kBerlin = kZone + "(GMT+01:00) Amsterdam, Berlin, Bern, Rom, Stockholm, Wien\n";

struct Outcome {
  bool found;
  ReceiverSettings settings;
  std::string output;
};

Outcome readSettings(const std::string& configText) {
  TempDir dir;
  CapturedStream out;
  Platform platform = testPlatform(dir, out.stream(), out.stream());
  writeFile(platform.enigmaConfigPath, configText);
  Outcome outcome;
  outcome.found = readReceiverSettings(platform, &outcome.settings);
  outcome.output = out.text();
  return outcome;
}

TEST(ReadReceiverSettings, ConfigurationTable) {
  const std::string kLong = kDir + "/" + std::string(250, 'd') + "\n";
  struct Case {
    std::string config;
    bool found;
    std::string databasePath;
    std::string receiverOffset;
    std::string output;
  } cases[] = {
      {"s:/enigma/language=sv\n" + kDir + "/media/hdd\n" + kBerlin, true, "/media/hdd/epg.db",
       "+01:00", ""},
      // Reading stops at the database line once the time zone is known.
      {kBerlin + kDir + "/media/hdd\n" + kZone + "(GMT-03:30) Newfoundland\n", true,
       "/media/hdd/epg.db", "+01:00", ""},
      {kDir + "/hdd\n" + kZone + "(GMT-03:30) Newfoundland\n", true, "/hdd/epg.db", "-03:30", ""},
      {kDir + "/hdd\n" + kZone + "(GMT) Greenwich Mean Time : Dublin, London\n", true,
       "/hdd/epg.db", "00:00", ""},
      {kDir + "/hdd\n" + kZone + "Europe/London (GMT)\n", true, "/hdd/epg.db", "00:00", ""},
      // Digits in place but no sign: the whole value is the offset.
      {kDir + "/hdd\n" + kZone + "(GMT 01:00) Berlin\n", true, "/hdd/epg.db",
       "(GMT 01:00) Berlin", ""},
      // A one-digit hour does not say an offset.
      {kDir + "/hdd\n" + kZone + "(GMT+1:00) Berlin\n", false, "/hdd/epg.db", "",
       "\nTimezone not found\n"},
      {kDir + "/hdd\n" + kZone + "(GMT+1:00) Berlin\n" + kZone + "(GMT+02:00) Athens\n", true,
       "/hdd/epg.db", "+02:00", ""},
      {kZone + "(GMT+01:00) Berlin\n" + kZone + "Berlin\n" + kDir + "/hdd\n", true, "/hdd/epg.db",
       "+01:00", ""},
      {kZone + "(GMT+01:00) Berlin\n" + kZone + "(GMT+02:00) Athens\n" + kDir + "/hdd\n", true,
       "/hdd/epg.db", "+02:00", ""},
      {kDir + "/media/usb\n" + kDir + "/media/hdd\n" + kBerlin, true, "/media/hdd/epg.db",
       "+01:00", ""},
      {kDir + "/media/hdd/\n" + kBerlin, true, "/media/hdd/epg.db", "+01:00", ""},
      {kDir + "//media///hdd//\n" + kBerlin, true, "/media/hdd/epg.db", "+01:00", ""},
      {kDir + "\n" + kBerlin, true, "/epg.db", "+01:00", ""},
      // A last line without its newline keeps its last character.
      {kBerlin + kDir + "/media/hdd", true, "/media/hdd/epg.db", "+01:00", ""},
      {kDir + "/hdd\n" + kZone + "(GMT 01:00)", true, "/hdd/epg.db", "(GMT 01:00)", ""},
      // The value is taken at the key's length from the line's start.
      {"# " + kDir + "/hdd\n" + kBerlin, true, "r=/hdd/epg.db", "+01:00", ""},
      // A line with both keys is a database line.
      {kDir + "/hdd " + kZone + "(GMT+02:00) Athens\n" + kBerlin, true,
       "/hdd s:/elitedvb/timezone=(GMT+02:00) Athens/epg.db", "+01:00", ""},
      {"s:/enigma/language=sv\n", false, "", "", "\nepg.db path not found\n"},
      {"", false, "", "", "\nepg.db path not found\n"},
      {kBerlin, false, "", "+01:00", "\nepg.db path not found\n"},
      {kDir + "/hdd\n", false, "/hdd/epg.db", "", "\nTimezone not found\n"},
      // Lines are read in pieces of 199 bytes: the rest of a long line is a
      // line of its own, and a long value is cut at the piece's end.
      {std::string(199, 'x') + kZone + "(GMT+01:00) Berlin" + std::string(62, ' ') + "\n" + kDir +
           "/hdd\n",
       true, "/hdd/epg.db", "+01:00", ""},
      {kLong + kBerlin, true, "/" + std::string(175, 'd') + "/epg.db", "+01:00", ""},
  };
  for (const Case& c : cases) {
    Outcome got = readSettings(c.config);
    EXPECT_EQ(c.found, got.found) << c.config;
    EXPECT_EQ(c.databasePath, got.settings.databasePath) << c.config;
    EXPECT_EQ(c.receiverOffset, got.settings.receiverOffset) << c.config;
    EXPECT_EQ(c.output, got.output) << c.config;
  }
}

TEST(ReadReceiverSettings, MissingFile) {
  TempDir dir;
  CapturedStream out;
  Platform platform = testPlatform(dir, out.stream(), out.stream());
  ReceiverSettings settings;
  EXPECT_FALSE(readReceiverSettings(platform, &settings));
  EXPECT_EQ("enigma config file not found\n", out.text());
}

TEST(ReadReceiverSettings, WaitsWhileJournalExists) {
  const std::string kFound = "journal file found, checking every 10sec\n";
  const std::string kStill = "Still exist...\n";
  struct Case {
    int sleepsUntilGone;  // -1: no journal at all
    std::string output;
  } cases[] = {
      {-1, ""},
      {3, kFound + kStill + kStill},  // present for 25 seconds
      {7, kFound + kStill + kStill + kStill + kStill + kStill + kFound},  // 65 seconds
  };
  for (const Case& c : cases) {
    TempDir dir;
    CapturedStream out;
    Platform platform = testPlatform(dir, out.stream(), out.stream());
    writeFile(platform.enigmaConfigPath, kDir + dir.path() + "\n" + kBerlin);
    std::string journal = dir.file("epg.db-journal");
    if (c.sleepsUntilGone >= 0) writeFile(journal, "");
    // Another process that finishes its write after a number of our pauses.
    std::vector<unsigned> sleeps;
    platform.sleepSeconds = [&](unsigned seconds) {
      sleeps.push_back(seconds);
      if (static_cast<int>(sleeps.size()) == c.sleepsUntilGone) remove(journal.c_str());
    };
    ReceiverSettings settings;
    EXPECT_TRUE(readReceiverSettings(platform, &settings)) << c.sleepsUntilGone;
    EXPECT_EQ(dir.path() + "/epg.db", settings.databasePath) << c.sleepsUntilGone;
    EXPECT_EQ(c.output, out.text()) << c.sleepsUntilGone;
    EXPECT_EQ(std::vector<unsigned>(c.sleepsUntilGone < 0 ? 0 : c.sleepsUntilGone, 10u), sleeps)
        << c.sleepsUntilGone;
  }
}

}  // namespace
