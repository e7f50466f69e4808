// The lines an XMLTV pass writes for its members: a feed's line for each
// document it read, a source's summary of the document that served it (or
// why none did), the mirrors passed over, and at -debug 1 the ids a source
// mapped without programmes and those its map lacks.
#ifndef ORVANE_RUN_PASS_REPORT_H_
#define ORVANE_RUN_PASS_REPORT_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "run/pass_member.h"

// A feed member's line for one document: "XMLTV NAME: N programmes of
// CHANNEL in the days" with the texts cut and the programmes with unreadable
// times when there are any, or "XMLTV NAME: PROBLEM, N programmes before it"
// for a document not read to its end; the counts are the member's.
std::string feedLine(const PassMember& member, bool whole, const std::string& problem);

// A source member's summary of the document that served it.
std::string sourceLine(const PassMember& member, const XmltvReadStats& stats,
                       const std::string& mirror);

// An id the map lacks as a line of the map's own format, its first
// display-name (from `names`) in a comment, for the owner to complete with a
// service reference and add to a map of their own.
std::string missingIdLine(const std::string& id,
                          const std::unordered_map<std::string, std::string>& names);

// A mirror that did not serve, named for each source it would have.
void printMirrorNotUsed(const std::vector<PassMember*>& members, const std::string& mirror,
                        const std::string& why, const XmltvPassRun& run);

// A source member's lines after its pass: what the document came to and, at
// -debug 1, its ids mapped without a programme in the days and the ids its
// map lacks.
void printSourceReport(const PassMember& member, const PassDocument& document,
                       const XmltvPassRun& run);

#endif  // ORVANE_RUN_PASS_REPORT_H_
