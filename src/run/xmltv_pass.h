// The XMLTV passes of a run, as the run's plan gives them. A pass over one
// document serves every selected <feed> with a `channel` whose address has
// no day placeholders, and every selected <source>, that names the document
// (the same address, or a source's first mirror): one download and one read,
// each programme going, as it is read, to every service its channel id
// feeds (pass_routing.h). A feed whose address has day placeholders is a
// pass of its own that reads a document a day. Each pass stores through one
// store step, so Enigma and the next run see the old guide of its members
// or the new one, never half of it.
//
// Members of one pass share the zone of times without offset and the
// preferred language, as the reader reads each programme once: feeds of one
// address that name different ones read it in passes of their own (the
// download is still shared).
#ifndef ORVANE_RUN_XMLTV_PASS_H_
#define ORVANE_RUN_XMLTV_PASS_H_

#include <cstddef>
#include <vector>

#include "run/channel_maps.h"
#include "run/pass_member.h"
#include "run/run_plan.h"
#include "run/run_summary.h"

// The passes of one run, run when the run reaches the first of their
// members, so that the summary keeps the configuration's order.
class XmltvPasses {
 public:
  // `plan` outlives the passes.
  explicit XmltvPasses(const RunPlan& plan);

  // Runs the pass of the member of `step` (a step of the plan) if it has not run yet:
  // downloads its documents, reads them and stores their programmes. Returns
  // what the member came to, for the summary. Prints the members' lines
  // ("Fetch NAME XMLTV channel CHANNEL", "Fetch NAME Date:DATE", "Fetch NAME
  // XMLTV source", "XMLTV NAME: ...") as the pass goes. Never fails: a member
  // that cannot be served counts its days as missing.
  FeedOutcome fetchAndStore(const RunStep& step, const XmltvPassRun& run);

  // How many documents passes have read this run (a document tried on two
  // mirrors counts twice; per-day documents are not counted).
  long documentsRead() const { return documentsRead_; }

 private:
  void runPass(size_t pass, const XmltvPassRun& run);

  const RunPlan& plan_;
  std::vector<PassMember> members_;  // the plan's members, as their passes run
  std::vector<bool> passRan_;
  ChannelMaps maps_;
  long documentsRead_ = 0;
};

#endif  // ORVANE_RUN_XMLTV_PASS_H_
