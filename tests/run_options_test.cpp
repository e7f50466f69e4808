/*
 * Tests the command-line parser and group selection by table. Each case runs parseCommandLine on
 * arguments with a program name put in front, captures what it writes, and compares three things
 * with the expected ones: whether the run goes on, a one-line rendering of the options, and the
 * text. isFeedSelected is checked on group texts, with and without a group number given.
 */
#include "run/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// What one parse yields: whether the run goes on, the options it set, and the text it wrote.
struct Parsed {
  bool goesOn;
  RunOptions options;
  std::string output;
};

// The arguments are taken by value so the program name can be put first without touching the
// caller's list; {"-clean"} becomes two arguments, and argc is counted after the insert.
Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "orvane");
  CapturedStream out;
  Parsed parsed;
  parsed.goesOn = parseCommandLine(static_cast<int>(args.size()), args.data(), &parsed.options,
                                   out.stream());
  parsed.output = out.text();
  return parsed;
}

// The group shows "-" when groupGiven is false, so an absent group differs from group 0, which
// "-group x" yields with the group given.
std::string describe(const RunOptions& o) {
  return "debug=" + std::to_string(o.debugLevel) + " clean=" + std::to_string(o.clean) +
         " pretend=" + std::to_string(o.pretend) + " group=" +
         (o.groupGiven ? std::to_string(o.groupNumber) : std::string("-"));
}

TEST(ParseCommandLine, OptionsTable) {
  struct Case {
    std::vector<const char*> args;
    bool goesOn;
    const char* options;
    const char* output;
  } cases[] = {
      {{}, true, "debug=0 clean=0 pretend=0 group=-", ""},
      {{"-debug", "3"}, true, "debug=3 clean=0 pretend=0 group=-", ""},
      {{"-debug", "12abc"}, true, "debug=12 clean=0 pretend=0 group=-", ""},
      {{"-debug", "abc"}, true, "debug=0 clean=0 pretend=0 group=-", ""},
      {{"-debug", " -2"}, true, "debug=-2 clean=0 pretend=0 group=-", ""},
      // The value after -debug is always the value, even when it is an option.
      {{"-debug", "-clean"}, true, "debug=0 clean=0 pretend=0 group=-", ""},
      {{"-clean", "-pretend"}, true, "debug=0 clean=1 pretend=1 group=-", ""},
      {{"-group", "2"}, true, "debug=0 clean=0 pretend=0 group=2", ""},
      {{"-group", "x"}, true, "debug=0 clean=0 pretend=0 group=0", ""},
      {{"-debug", "1", "-debug", "4"}, true, "debug=4 clean=0 pretend=0 group=-", ""},
      {{"-Clean"}, false, "debug=0 clean=0 pretend=0 group=-", "Unknown command (-Clean) \n"},
      {{"-clean", "extra"}, false, "debug=0 clean=1 pretend=0 group=-",
       "Unknown command (extra) \n"},
      {{"%s%n"}, false, "debug=0 clean=0 pretend=0 group=-", "Unknown command (%s%n) \n"},
      // An option that needs a value but stands last is not understood.
      {{"-debug"}, false, "debug=0 clean=0 pretend=0 group=-", "Unknown command (-debug) \n"},
      {{"-clean", "-group"}, false, "debug=0 clean=1 pretend=0 group=-",
       "Unknown command (-group) \n"},
  };
  // The label is the arguments joined with a trailing space, and it is empty for the case with no
  // arguments.
  for (const Case& c : cases) {
    std::string label;
    for (const char* arg : c.args) label += std::string(arg) + " ";
    Parsed parsed = parse(c.args);
    EXPECT_EQ(c.goesOn, parsed.goesOn) << label;
    EXPECT_EQ(c.options, describe(parsed.options)) << label;
    EXPECT_EQ(c.output, parsed.output) << label;
  }
}

// -help ends parsing at once, so the -bogus after it is never reported, while the -pretend before
// it has already taken effect.
TEST(ParseCommandLine, HelpStopsAtOnce) {
  Parsed parsed = parse({"-pretend", "-help", "-bogus"});
  EXPECT_FALSE(parsed.goesOn);
  EXPECT_TRUE(parsed.options.pretend);  // applied before the help, run stops anyway
  EXPECT_EQ(
      "Help menu\n"
      "-debug x\tSet debug msg level (0-4).\n"
      "-clean\t\tRemove all element in the database before adding new.\n"
      "-pretend\tPretend adding to the database.\n"
      "-group x\tAdd only group x to the database.\n"
      "\n",
      parsed.output);
}

// Per the table, with no group given only the text "0" is left out. With a group given, its number
// is compared with the text's leading number, so "02" and "2a" match 2, and "" or "tv" match 0.
TEST(IsFeedSelected, SelectionTable) {
  struct Case {
    bool groupGiven;
    long groupNumber;
    const char* group;
    bool selected;
  } cases[] = {
      {false, 0, "0", false},  {false, 0, "", true},   {false, 0, "1", true},
      {false, 0, "00", true},  {false, 0, " 0", true}, {false, 0, "abc", true},
      {true, 2, "2", true},    {true, 2, "02", true},  {true, 2, "2a", true},
      {true, 2, "3", false},   {true, 2, "0", false},  {true, 0, "0", true},
      {true, 0, "", true},     {true, 0, "tv", true},  {true, -1, "-1", true},
  };
  // Each case starts from default options and sets only the two group fields.
  for (const Case& c : cases) {
    RunOptions options;
    options.groupGiven = c.groupGiven;
    options.groupNumber = c.groupNumber;
    EXPECT_EQ(c.selected, isFeedSelected(c.group, options))
        << "group '" << c.group << "' given=" << c.groupGiven << " x=" << c.groupNumber;
  }
}

}  // namespace
