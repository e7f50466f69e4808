#!/usr/bin/env python3
"""Turns the figures that scripts/bench.sh gathered into the table (markdown,
on standard output) and the plot (PNG, drawn by gnuplot). The output's first
table is the headline table of docs/performance.md; the time per call and the
query plans after it go further down that page.

    report.py RESULTS_DIR PLOT.png
"""

import json
import os
import platform
import re
import subprocess
import sys

results, plot_path = sys.argv[1], sys.argv[2]


def read(name):
    with open(os.path.join(results, name)) as f:
        return f.read()


def medians():
    data = json.loads(read("bench.json"))
    found = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            found[b["run_name"]] = b
    return data["context"], found


def time_v(name):
    """Wall seconds and peak resident KiB from a /usr/bin/time -v report."""
    text = read(name)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    clock = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", text).group(1)
    seconds = 0.0
    for part in clock.split(":"):
        seconds = seconds * 60 + float(part)
    return seconds, peak


context, m = medians()
mb = 1e6
rows = []
out = []
w = out.append

cpu = "unknown"
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
except OSError:
    pass
w("Machine: %s, %d cores at %.0f MHz, %s, Linux %s; medians of %s repetitions.\n"
  % (cpu, context.get("num_cpus", 0), context.get("mhz_per_cpu", 0), platform.libc_ver()[0] + " " + platform.libc_ver()[1],
     platform.release(), os.environ.get("BENCH_REPETITIONS", "5")))

w("| measurement | orvane | yardstick | ratio | target |")
w("|---|---|---|---|---|")
for layout in ("alone", "joined"):
    for size in (1, 100):
        s = m["scrapeGuidePage/%s/%d" % (layout, size)]["bytes_per_second"] / mb
        p = m["countTags/%s/%d" % (layout, size)]["bytes_per_second"] / mb
        w("| scraper, %s layout, %d MB page | %.0f MB/s | %.0f MB/s (getc_unlocked loop counting tags) | %.2f | >= 0.6 |"
          % (layout, size, s, p, s / p))
ins = m["insertListings/real_time"]
bare = m["insertBare/real_time"]
programmes = 20000.0
w("| insert path, 20,000 programmes of 20 services, new epg.db (wall; CPU in brackets) | %.0f programmes/s (%.0f) | %.0f programmes/s (%.0f) (bare SQLite sequence) | %.2f (%.2f) | >= 0.9 |"
  % (ins["items_per_second"], programmes / (ins["cpu_time"] / 1000), bare["items_per_second"],
     programmes / (bare["cpu_time"] / 1000), ins["items_per_second"] / bare["items_per_second"],
     bare["cpu_time"] / ins["cpu_time"]))
growth = {}
for n in (0, 10000, 100000):
    growth[n] = m["insertIntoFilled/%d/real_time" % n]["items_per_second"]
for n in (10000, 100000):
    w("| next 1,000 programmes at %d stored events | %.0f programmes/s | %.0f programmes/s (empty database) | %.2f | %s |"
      % (n, growth[n], growth[0], growth[n] / growth[0], ">= 0.8" if n == 100000 else ""))

def median(values):
    values = sorted(values)
    return values[len(values) // 2]


rounds = (1, 2, 3, 4, 5)
weeks = [time_v("time-week-%d.txt" % i) for i in rounds]
pretends = [time_v("time-pretend-%d.txt" % i) for i in rounds]
wall = median([x[0] for x in weeks])
peak_week = max(x[1] for x in weeks)
wall_pretend = median([x[0] for x in pretends])
_, peak_one = time_v("time-one.txt")
_, peak_big = time_v("time-big.txt")
_, peak_wget = time_v("time-wget-big.txt")
wget_loop = int(read("wget-ns-week.txt")) / 1e9
scrape = float(re.search(r"in ([\d.]+) s", read("scrape-week.txt")).group(1))
pages = int(read("pages-week.txt"))
events = int(read("events-week.txt"))
insert = max(median([a[0] - b[0] for a, b in zip(weeks, pretends)]), 0.0)
download = max(wall_pretend - scrape, 0.0)
w("| whole run, 20 feeds x 7 days (%d pages, %.1f MB, %d events stored), median of 5 | %.2f s wall | | | |"
  % (pages, int(read("bytes-week.txt")) / mb, events, wall))
w("| - download: the -pretend run less its scraping (wget, and everything but the database) | %.2f s (%.1f%%) | %.2f s (the same pages, wget one after another) | | |"
  % (download, 100 * download / wall, wget_loop))
w("| - scrape: scrapePage over the run's pages | %.4f s (%.2f%%) | | | < 2%% |" % (scrape, 100 * scrape / wall))
w("| - insert: the run less the -pretend run beside it (median of the 5 pairs) | %.2f s (%.1f%%) | %.0f us per event | | |"
  % (insert, 100 * insert / wall, 1e6 * insert / max(events, 1)))
w("| peak memory, whole run 20 x 7 (largest of orvane and wget) | %.1f MiB | | | < 8 MiB |" % (peak_week / 1024))
w("| peak memory, whole run 1 x 1 | %.1f MiB | | | |" % (peak_one / 1024))
w("| peak memory, run of 1 feed x 1 day with a 100 MB page | %.1f MiB (wget alone on that page: %.1f MiB) | | | < 8 MiB |"
  % (peak_big / 1024, peak_wget / 1024))
scrape_peaks = {}
for size in (1, 10, 100):
    _, scrape_peaks[size] = time_v("time-scrape-%d.txt" % size)
    w("| peak memory, scrapePage alone on a %d MB page | %.1f MiB | | | < 8 MiB |" % (size, scrape_peaks[size] / 1024))
w("")
w("| call | ns per call |")
w("|---|---|")
for name, label in (("buildRecord", "buildEventRecord (name, short text, 301-byte long text)"),
                    ("dvbTime", "toDvbTime"), ("duration", "durationBcd"),
                    ("guideTime/named", "instantOfGuideTime, Europe/Stockholm (zone database)"),
                    ("guideTime/rule", "instantOfGuideTime, the POSIX rule `CET-1CEST,M3.5.0,M10.5.0/3`"),
                    ("guideTime/offset", "instantOfGuideTime, the offset `+01:00`"),
                    ("column/named", "columnSecondsAt, Europe/Stockholm (zone database)"),
                    ("column/rule", "columnSecondsAt, the POSIX rule"),
                    ("column/offset", "columnSecondsAt, the offset `+01:00`"),
                    ("dateAfter", "nextDate"), ("offset", "offsetMinutes"),
                    ("checkStatement", "formatText of a check statement")):
    w("| %s | %.0f |" % (label, m[name]["real_time"]))
w("")
w("EXPLAIN QUERY PLAN of the three check statements:")
w("")
w("```")
w(read("plan.txt").rstrip())
w("```")
print("\n".join(out))

# The plot: insert rate against stored events, peak memory against page size.
data = os.path.join(results, "plot")
with open(data + "-growth.dat", "w") as f:
    for n in (0, 10000, 100000):
        f.write("%d %.1f\n" % (n, growth[n]))
with open(data + "-memory.dat", "w") as f:
    for size in (1, 10, 100):
        f.write("%d %.2f\n" % (size, scrape_peaks[size] / 1024))
script = """
set terminal pngcairo size 1000,420 font ",10"
set output "%s"
set multiplot layout 1,2
set title "Insert rate of the next 1,000 programmes"
set xlabel "events already stored"
set ylabel "programmes per second"
set yrange [0:*]
set xrange [-5000:105000]
set grid
plot "%s-growth.dat" using 1:2 with linespoints pt 7 lw 2 notitle
set title "Peak resident memory of scrapePage"
set xlabel "page size (MB)"
set ylabel "MiB"
set logscale x
set xrange [0.7:150]
set yrange [0:10]
plot "%s-memory.dat" using 1:2 with linespoints pt 7 lw 2 notitle, 8 with lines dt 2 title "8 MiB limit"
unset multiplot
""" % (plot_path, data, data)
os.makedirs(os.path.dirname(plot_path), exist_ok=True)
try:
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
except (OSError, subprocess.CalledProcessError):
    script = script.replace("pngcairo", "png")
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
