/*
 * Turns the counts that routing left in each PassMember, together with the PassDocument of its
 * read, into the pass's report lines. The line builders only make text. The two print functions
 * write each line through printPassLine to the run's output, so they need run.platform to be set.
 */
#include "run/pass_report.h"

#include "base/text_output.h"
#include "epgdb/xmltv_dump.h"

// Dereferences run.platform without a check, so a pass run must always carry a platform.
void printPassLine(const std::string& line, const XmltvPassRun& run) {
  printText(line, run.platform->out);
}

std::string feedLine(const PassMember& member, bool whole, const std::string& problem) {
  std::string line = "XMLTV " + member.name + ": ";
  // A document cut short reports only the programmes handed out before its problem; the texts cut
  // and unreadable counts are left out.
  if (!whole) return line + problem + ", " + std::to_string(member.handedOut) + " programmes before it\n";
  line += std::to_string(member.handedOut) + " programmes of " + member.feed->channel + " in the days";
  if (member.textsCut > 0) line += ", " + std::to_string(member.textsCut) + " texts cut";
  if (member.unreadable > 0) {
    line += ", " + std::to_string(member.unreadable) + " with unreadable times left out";
  }
  return line + "\n";
}

std::string sourceLine(const PassMember& member, const XmltvReadStats& stats,
                       const std::string& mirror) {
  // One id mapped to two services counts once among the ids mapped but twice among the services
  // filled, since filled holds each distinct service given a programme.
  std::string line = "XMLTV " + member.name + ": " + std::to_string(stats.channels) +
                     " channels in the document, " + std::to_string(member.mappedIds.size()) +
                     " ids mapped, " + std::to_string(member.filled.size()) +
                     " services filled, " + std::to_string(member.outcome.tally.stored) +
                     " programmes stored";
  if (member.textsCut > 0) line += ", " + std::to_string(member.textsCut) + " texts cut";
  if (member.unreadable > 0) {
    line += ", " + std::to_string(member.unreadable) + " with unreadable times left out";
  }
  if (!member.missingIds.empty()) {
    line += ", " + std::to_string(member.missingIds.size()) +
            " ids with programmes in the days not in the map";
  }
  return line + ", from " + mirror + "\n";
}

std::string missingIdLine(const std::string& id,
                          const std::unordered_map<std::string, std::string>& names) {
  // With no known name, or an empty one, the line ends right after the element.
  std::string line = "<channel id=\"" + escapeXml(id) + "\"></channel>";
  auto named = names.find(id);
  if (named == names.end() || named->second.empty()) return line + "\n";
  // A comment may hold no "--"; the blank before "-->" keeps a last "-" apart.
  std::string name;
  for (char c : named->second) {
    // Breaks each "--" and turns newlines and tabs into blanks, so that "A--B-" becomes "A- -B-"
    // and then "A- -B- -->".
    if (c == '-' && !name.empty() && name.back() == '-') name += ' ';
    name += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
  }
  return line + " <!-- " + name + " -->\n";
}

void printMirrorNotUsed(const std::vector<PassMember*>& members, const std::string& mirror,
                        const std::string& why, const XmltvPassRun& run) {
  for (const PassMember* member : members) {
    // Only source members get this line; feed members are passed over.
    if (member->isSource) {
      printPassLine("XMLTV " + member->name + ": mirror " + mirror + " not used: " + why + "\n", run);
    }
  }
}

void printSourceReport(const PassMember& member, const PassDocument& document,
                       const XmltvPassRun& run) {
  // A successful download with no file counts as a failure too.
  if (!document.downloaded || document.path.empty()) {
    // What a failed download left (an empty file) is no mirror's document.
    printPassLine("XMLTV " + member.name + ": mirror " + document.mirror + " not used: " +
                      document.failure + "\nXMLTV " + member.name + ": no mirror served\n",
                  run);
  } else if (!document.whole) {
    printPassLine("XMLTV " + member.name + ": " + document.mirror + ": " + document.problem +
                      ", " + std::to_string(member.handedOut) + " programmes before it\n",
                  run);
  } else {
    printPassLine(sourceLine(member, document.stats, document.mirror), run);
  }
  // Below -debug 1 only the summary line is printed.
  if (run.debugLevel < 1) return;
  for (const auto& id : member.mappedIds) {
    // Lists only the ids that took no programme in the days.
    if (id.second != 0) continue;
    printPassLine("XMLTV " + member.name + ": " + id.first + " mapped, no programme in the days\n",
                  run);
  }
  // The ids the map lacks are listed only for a document read to its end.
  if (!document.whole) return;
  for (const std::string& id : member.missingIds) {
    printPassLine(missingIdLine(id, document.channelNames), run);
  }
}
