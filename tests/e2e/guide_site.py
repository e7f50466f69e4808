#!/usr/bin/env python3
"""A local television-guide web site for the end-to-end tests and the demo.

It serves guide pages for any channel and any date in the two layouts that
orvane reads, made from a fixed vocabulary so that the content is the same on
every run and every machine:

  /guide/alone/CHANNEL/DATE    the clock in a cell of its own, then the name,
                               then the description
  /guide/joined/CHANNEL/DATE   clock and name in one run ("06:00 Nyheter"),
                               then one or more description runs
  /guide/changed/CHANNEL/DATE  the alone page of that day as the site changed
                               it later: its fifth programme starts 10 minutes
                               later, its eighth has a new name

DATE is any path text holding the eight digits YYYYMMDD (2024/03/12 and
2024-03-12 work too); a query string is ignored. Besides these:

  /fixture/NAME      the file NAME from the fixture directory (tests/e2e/pages)
  /real/SITE/NAME    the saved page SITE/NAME of a real guide site, from the
                     directory --real-pages names (not part of the tree)
  /dated/NAME/DATE   that file with @DAY0@ and @DAY1@ as DATE and the day after it (YYYYMMDD)
  /echo/...          a small page without programmes, for address checks
  /fault/404, /fault/500, /fault/reset (connection reset), /fault/hang
  (accepts and never answers), /fault/dribble (one byte a second)
  /fault/tail/CHANNEL/DATE   the clock-alone page, its programmes at once,
                             then the rest one byte a second
  /plan/KINDS/N/CHANNEL/DATE day N of a feed whose days are the comma list
                             KINDS: "ok" is the clock-alone page, "slow" the
                             same page half a second late, "changed"
                             its changed version, "tail" the
                             same as /fault/tail, "second" a reset at the
                             first request of this path (query string and
                             all) and the page at every later one, any
                             other word the fault
                             of that name (404, hang, ...)
  /delay/MS/PATH             whatever PATH gives, held MS milliseconds first
                             (a site as slow as real guide sites are)

With --at-once FILE the site counts the requests it is serving at once: as
each request begins, FILE gets a line with that number, the request itself
included.

XMLTV documents of the clock-alone pages' programmes, as orvane stores them
(the texts of stored_events, times with the pages' offset +0100; channel ids
CHANNEL.test):

  /xmltv/CHANNELS/DATE/DAYS      CHANNELS a comma list, the days from DATE
  /xmltvgz/CHANNELS/DATE/DAYS    the same, gzip-compressed
  /xmltvxz/CHANNELS/DATE/DAYS    the same, xz-compressed
  /xmltvcut/CHANNELS/DATE/DAYS   the gzip-compressed one cut after half its bytes
  /xmltvutc/CHANNELS/DATE/DAYS   the same programmes, times written in UTC
                                 without an offset (as XMLTV allows)

Hostile pages, made while they are sent (never stored):

  /hostile/notag/MB          MB megabytes of guide text without a single tag
  /hostile/garbage/MB        MB megabytes of random bytes (the same every time)
  /hostile/longrun/MB/DATE   four programmes, the second with a description
                             of one text run of MB megabytes
  /hostile/many/N/DATE       N programmes, one a minute from 00:00 on
  /hostile/opentag/DATE      three programmes, then the page ends inside a tag
  /hostile/bytes/DATE        a name with NUL bytes, then a description of
                             every byte value but '<' (see every_byte_text)
  /hostile/errorbody         a server's error page, sent as a normal page

  /redirect/https/PATH       a permanent redirect to PATH on the site's
                             HTTPS port (with --tls), query string and all

The raw path of every request, bytes exactly as received, goes to the log file
one per line. The site binds 127.0.0.1 on a free port and writes the port
number to the port file once it accepts connections.

With --tls DIR the same site is served over TLS too, on four more ports, all
for the name guide.test (which a test maps to 127.0.0.1): the port file then
holds a line "NAME PORT" for each after the first line. DIR receives what the
test needs to trust the site: certs/ca-certificates.crt, the bundle that GNU
wget (GnuTLS) and openssl read from /etc/ssl/certs, holding only the CA that
the test made there, and hosts, a hosts file with guide.test; and
handshakes.log, a line "NAME VERSION SUITE" for every completed handshake.

  https      as common web servers are set up today: TLS 1.2 and 1.3; for
             TLS 1.2 the ECDHE and DHE suites with AES-GCM and ChaCha20 that
             the widely used "intermediate" server recommendation lists, for
             TLS 1.3 OpenSSL's defaults; OpenSSL's default security level, so
             no SHA-1 signature; a 2048-bit RSA certificate of the test's CA
  tls12      the same, TLS 1.2 only
  untrusted  the same, with a certificate that no trusted CA signed
  legacy     the same certificate and suites at security level 0, where the
             server still signs its key exchange with SHA-1 for a client that
             names no signature algorithm (BusyBox's own TLS code)

The same vocabulary also says what orvane must make of the pages:

  guide_site.py page LAYOUT CHANNEL DATE          the page itself
  guide_site.py listing LAYOUT CHANNEL DATE...    the listing file bytes that
                                                  the scraper writes for these
                                                  consecutive days
  guide_site.py events LAYOUT CHANNEL DATE...     the programmes that must be
                                                  stored, one a line: start,
                                                  stop, name, short text and
                                                  long text, tab-separated,
                                                  the texts in hex
"""

import argparse
import datetime
import gzip
import hashlib
import lzma
import http.server
import os
import random
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

# Every text comes as (what the page says, the bytes orvane stores). The page
# is UTF-8, the listing carries the text as UTF-8, and orvane stores it under
# the table byte 0x05: å ä ö Å Ä Ö é become one byte each. &#NNN; gives the
# character NNN, &amp; gives &, &quot; a double quote, and &nbsp; a blank.
NAMES = [
    ("Rapport", b"Rapport"),
    ("Sportnytt", b"Sportnytt"),
    ("Allsång på Skansen", b"Alls\xe5ng p\xe5 Skansen"),
    ("Fråga doktorn", b"Fr\xe5ga doktorn"),
    ("Äventyr i Östersund", b"\xc4ventyr i \xd6stersund"),
    ("Åsa och Örjan", b"\xc5sa och \xd6rjan"),
    ("Café Luleå", b"Caf\xe9 Lule\xe5"),
    ("G&#229;rd &amp; tr&#228;dg&#229;rd", b"G\xe5rd & tr\xe4dg\xe5rd"),
    ("&quot;Kobra&quot;", b'"Kobra"'),
    ("Morgonstudion", b"Morgonstudion"),
    ("Vetenskapens värld", b"Vetenskapens v\xe4rld"),
    ("Mästarnas mästare", b"M\xe4starnas m\xe4stare"),
    ("Kultur&nbsp;nyheterna", b"Kultur nyheterna"),
    ("Det söta livet", b"Det s\xf6ta livet"),
]

# First sentences: one full stop, at the end, at least four bytes in.
FIRST_SENTENCES = [
    ("Senaste nytt.", b"Senaste nytt."),
    ("Direktsänt från Globen.", b"Direkts\xe4nt fr\xe5n Globen."),
    ("Dagens viktigaste händelser.", b"Dagens viktigaste h\xe4ndelser."),
    ("Ett program om mat &amp; dryck.", b"Ett program om mat & dryck."),
    ("Reportage från Umeå.", b"Reportage fr\xe5n Ume\xe5."),
    ("Med Åke och Märta.", b"Med \xc5ke och M\xe4rta."),
    ("Serien om &quot;Kobra&quot;.", b'Serien om "Kobra".'),
    ("Svensk dramaserie, del 3 av 6.", b"Svensk dramaserie, del 3 av 6."),
    ("Väder för hela landet.", b"V\xe4der f\xf6r hela landet."),
    ("Musik p&#229; sommarkv&#228;llen.", b"Musik p\xe5 sommarkv\xe4llen."),
]

MORE_SENTENCES = [
    ("Programledare är Anna Öberg.", b"Programledare \xe4r Anna \xd6berg."),
    ("Sänds även i SVT Play.", b"S\xe4nds \xe4ven i SVT Play."),
    ("Repris från i lördags.", b"Repris fr\xe5n i l\xf6rdags."),
    ("Textat på sidan 199.", b"Textat p\xe5 sidan 199."),
    ("Gäst i studion: Erik Lindé.", b"G\xe4st i studion: Erik Lind\xe9."),
    ("Från Göteborg.", b"Fr\xe5n G\xf6teborg."),
    ("Del två av tre.", b"Del tv\xe5 av tre."),
]

# Start hours of a day's programmes. The hours 0 and 1 come after 23, so the
# scraper moves them to the next date.
HOURS = [6, 7, 9, 10, 12, 14, 17, 18, 19, 21, 22, 23, 0, 1]

WEEKDAYS = ["måndag", "tisdag", "onsdag", "torsdag", "fredag", "lördag", "söndag"]


class Programme:
    """One programme of a page: its start and its texts as (html, stored)."""

    def __init__(self, start, name, sentences, nbsp_after_clock):
        self.start = start  # datetime.datetime, after the day roll-over
        self.name = name
        self.sentences = sentences  # list of (html, stored), may be empty
        self.nbsp_after_clock = nbsp_after_clock  # joined layout only


def parse_date(text):
    digits = "".join(c for c in text if c.isdigit())
    if len(digits) < 8:
        return None
    try:
        return datetime.date(int(digits[0:4]), int(digits[4:6]), int(digits[6:8]))
    except ValueError:
        return None


def day_seed(layout, channel, date):
    key = "%s/%s/%s" % (layout, channel, date.strftime("%Y%m%d"))
    return hashlib.sha256(key.encode("utf-8")).digest()


CHANGED_NAME = ("Ändrad titel", b"\xc4ndrad titel")


def programmes(layout, channel, date):
    """The day's programmes, the same for the same layout, channel and date."""
    if layout == "changed":
        # A schedule corrected after it was first published: one programme
        # moved (with it the stop of the one before), one renamed.
        result = programmes("alone", channel, date)
        result[4].start += datetime.timedelta(minutes=10)
        result[7].name = CHANGED_NAME
        return result
    seed = day_seed(layout, channel, date)
    result = []
    for index, hour in enumerate(HOURS):
        b = seed[index]
        minute = 5 * (b % 12)
        day = date + datetime.timedelta(days=1 if hour < 6 else 0)
        start = datetime.datetime(day.year, day.month, day.day, hour, minute)
        name = NAMES[(b + index) % len(NAMES)]
        shape = seed[16 + index] % 5
        first = FIRST_SENTENCES[(b >> 1) % len(FIRST_SENTENCES)]
        more = MORE_SENTENCES[(b >> 2) % len(MORE_SENTENCES)]
        extra = MORE_SENTENCES[(b >> 3) % len(MORE_SENTENCES)]
        last = index == len(HOURS) - 1
        if shape == 0 and not last:
            # No description. The last programme of a page always has one:
            # the scraper forgets at the end of a page that a name is open.
            sentences = []
        elif shape == 1:
            sentences = [first]
        elif shape == 2 and layout == "joined":
            sentences = [first, more, extra]
        else:
            sentences = [first, more]
        result.append(Programme(start, name, sentences, nbsp_after_clock=(seed[31] + index) % 3 == 0))
    return result


def clock_text(start, separator):
    return "%02d%s%02d" % (start.hour, separator, start.minute)


def render_page(layout, channel, date):
    """The page of one day as UTF-8 bytes."""
    changed = layout
    layout = "alone" if layout == "changed" else layout
    seed = day_seed(layout, channel, date)
    separator = "." if layout == "alone" and seed[30] % 2 else ":"
    title = "TV-tablå %s – %s %d/%d" % (channel.upper(), WEEKDAYS[date.weekday()], date.day, date.month)
    out = []
    w = out.append
    w('<!DOCTYPE html>\n<html lang="sv">\n<head>\n  <meta charset="utf-8">\n')
    w("  <title>%s</title>\n" % title)
    w('  <script type="text/javascript">\n')
    w('    var tabla = { kanal: "%s", datum: "%s" };\n' % (channel, date.isoformat()))
    w('    function visa(id) { document.getElementById(id).style.display = "block"; }\n')
    w("  </script>\n</head>\n<body>\n")
    w('  <div id="meny">\n    <a href="/">Start</a> | <a href="/tabla">Tablå</a> | <a href="/sok">Sök</a>\n')
    w('    <form action="/tabla/%s" method="get">\n      <select name="datum">\n' % channel)
    for offset in range(-1, 6):
        day = date + datetime.timedelta(days=offset)
        selected = " selected" if offset == 0 else ""
        w('        <option value="%s"%s>%02d.%02d</option>\n' % (day.strftime("%Y%m%d"), selected, day.day, day.month))
    w("      </select>\n    </form>\n  </div>\n")
    w("  <h1>%s</h1>\n" % title)
    if layout == "alone":
        w('  <table class="tabla">\n    <tr>\n      <th>Tid</th><th>Program</th><th>Beskrivning</th>\n    </tr>\n')
        for number, p in enumerate(programmes(changed, channel, date)):
            w('    <tr class="rad">\n')
            w('      <td class="tid">%s</td>\n' % clock_text(p.start, separator))
            w('      <td class="titel"><a href="/program/%s-%d">%s</a></td>\n' % (channel, number, p.name[0]))
            w('      <td class="info">%s</td>\n' % " ".join(s[0] for s in p.sentences))
            w("    </tr>\n")
        w("  </table>\n")
        w('  <p class="fot">Tablån uppdateras varje dag. Med reservation för ändringar.</p>\n')
    else:
        w('  <ul class="program">\n')
        for p in programmes(layout, channel, date):
            gap = "&nbsp;" if p.nbsp_after_clock else " "
            w('    <li onclick="visa(this.id)">\n')
            w("      <h3>%s%s%s</h3>\n" % (clock_text(p.start, ":"), gap, p.name[0]))
            for sentence in p.sentences:
                w("      <p>%s</p>\n" % sentence[0])
            w("    </li>\n")
        w("  </ul>\n")
        # Text after the last programme would join its description; a real
        # page of this layout ends with links of two letters, each on a line
        # of its own (the indentation vanishes, a single blank would not).
        w('  <div class="fot">\n    <a href="/">TV</a>\n    <a href="/om">Om</a>\n  </div>\n')
    w("</body>\n</html>\n")
    return "".join(out).encode("utf-8")


def day_records(layout, channel, date):
    """(time line, name, description) per programme, the texts as stored."""
    records = []
    for p in programmes(layout, channel, date):
        time_line = p.start.strftime("%Y%m%d%H%M").encode("ascii") + b"00"
        if layout in ("alone", "changed"):
            description = b" ".join(s[1] for s in p.sentences) if p.sentences else b"No data"
        else:
            description = b" ".join(s[1] for s in p.sentences)
        records.append((time_line, p.name[1], description))
    return records


def listing_text(stored):
    """A stored text (ISO 8859-1 bytes) as the listing carries it: UTF-8."""
    return stored.decode("latin-1").encode("utf-8")


def feed_records(layout, channel, dates):
    records = []
    for date in dates:
        records.extend(day_records(layout, channel, date))
    return records


def listing_bytes(layout, channel, dates):
    """The listing file after the scraper has read these pages in turn."""
    out = b""
    for number, (time_line, name, description) in enumerate(feed_records(layout, channel, dates)):
        name, description = listing_text(name), listing_text(description)
        if layout in ("alone", "changed"):
            out += time_line + b"\n" + name + b"\n" + description + b"\n"
        else:
            # A joined clock ends the description line before it.
            out += (b"\n" if number > 0 else b"") + time_line + b"\n" + name + b"\n" + description
    return out


def stored_events(layout, channel, dates):
    """What is stored for each programme (in the default coding).

    The texts have no line end; the description's first sentence (up to its
    full stop) is the short text and the rest, its blank dropped, the long
    text. The last programme has no stop and is not stored.
    """
    records = feed_records(layout, channel, dates)
    events = []
    for (start, name, description), (stop, _, _) in zip(records, records[1:]):
        line = description
        if len(line) <= 1:
            short, long_text = b"", b"No descripton"
        else:
            cut = line.find(b". ")
            if cut >= 3:
                short, long_text = line[: cut + 1], line[cut + 2 :]
            else:
                dot = line.find(b".")
                if dot >= 3:
                    short, long_text = line[: dot + 1], line[dot + 1 :]
                else:
                    short, long_text = b"", line
        events.append((start, stop, name, short, long_text))
    return events


def xml_text(stored):
    """A stored text (ISO 8859-1 bytes) as XML character data."""
    text = stored.decode("latin-1").strip()
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def utc_time(page_time):
    """A +0100 time of the pages ("YYYYMMDDhhmmss") in UTC, without offset."""
    moment = datetime.datetime.strptime(page_time, "%Y%m%d%H%M%S") - datetime.timedelta(hours=1)
    return moment.strftime("%Y%m%d%H%M%S")


def xmltv_document(channels, date, days, utc=False):
    """An XMLTV document of the clock-alone pages of these channels and days."""
    dates = [date + datetime.timedelta(days=n) for n in range(days)]
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE tv SYSTEM "xmltv.dtd">\n<tv>\n']
    for channel in channels:
        out.append('  <channel id="%s.test"><display-name>%s</display-name></channel>\n' % (channel, channel))
    for channel in channels:
        for start, stop, name, short, long_text in stored_events("alone", channel, dates):
            if utc:
                times = 'start="%s" stop="%s"' % (utc_time(start.decode()), utc_time(stop.decode()))
            else:
                times = 'start="%s +0100" stop="%s +0100"' % (start.decode(), stop.decode())
            out.append('  <programme %s channel="%s.test">\n' % (times, channel))
            out.append("    <title>%s</title>\n" % xml_text(name))
            if short.strip():
                out.append("    <sub-title>%s</sub-title>\n" % xml_text(short))
            if long_text.strip():
                out.append("    <desc>%s</desc>\n" % xml_text(long_text))
            out.append("  </programme>\n")
    out.append("</tv>\n")
    return "".join(out).encode("utf-8")


CHUNK = 64 * 1024


def hostile_row(clock, name, description):
    return b'<tr><td class="tid">' + clock + b'</td><td>' + name + b'</td><td>' + description + b"</td></tr>\n"


def every_byte_text():
    """Every byte value in order, '<' left out (it would open a tag)."""
    return bytes(b for b in range(256) if b != ord("<"))


def hostile_chunks(kind, args):
    """The body of a hostile page as a sequence of byte chunks."""
    # The date comes last, after the size or count where there is one.
    date = parse_date("/".join(args[1:] if kind in ("longrun", "many") else args))
    if kind == "notag":
        line = b"06:00 Nyheter 07:00 Senaste nytt. 12.03 & &#65; \xc3\xa5 " * 40 + b"\n"
        block = line * (CHUNK // len(line) + 1)
        remaining = int(args[0]) * 1024 * 1024
        while remaining > 0:
            piece = block[: min(remaining, len(block))]
            remaining -= len(piece)
            yield piece
    elif kind == "garbage":
        generator = random.Random(int(args[0]))
        for _ in range(int(args[0]) * 1024 * 1024 // CHUNK):
            yield generator.randbytes(CHUNK)
    elif kind == "longrun" and date:
        yield b"<html><body><table>\n" + hostile_row(b"06:00", b"F\xc3\xb6re", b"Kort.") + b"<tr><td>07:00</td><td>L\xc3\xa5ng</td><td>"
        piece = b"Ett l\xc3\xa5ngt stycke. " * (CHUNK // 19)
        remaining = int(args[0]) * 1024 * 1024
        while remaining > 0:
            part = piece[: min(remaining, len(piece))]
            remaining -= len(part)
            yield part
        yield b"</td></tr>\n" + hostile_row(b"08:00", b"Efter", b"Sista. Mer.") + hostile_row(b"09:00", b"Slut", b"Slut.") + b"</table></body></html>\n"
    elif kind == "many" and date:
        yield b"<html><body><table>\n"
        rows = []
        for n in range(int(args[0])):
            minute = n % 1440
            rows.append(hostile_row(b"%02d:%02d" % (minute // 60, minute % 60), b"Program %d" % n, b"Del %d." % n))
            if len(rows) == 500:
                yield b"".join(rows)
                rows = []
        yield b"".join(rows) + b"</table></body></html>\n"
    elif kind == "opentag" and date:
        yield (b"<html><body><table>\n" + hostile_row(b"06:00", b"Ett", b"Ett.") + hostile_row(b"07:00", b"Tv\xc3\xa5", b"Tv\xc3\xa5.")
               + hostile_row(b"08:00", b"Tre", b"Tre.") + b'<td class="tid">09:00</td><a href="/program?id=1&x=')
    elif kind == "bytes" and date:
        yield (b"<html><body><table>\n" + hostile_row(b"06:00", b"Nul\x00i\x00namnet", b"Kort.")
               + hostile_row(b"07:00", b"Alla byte", every_byte_text()) + hostile_row(b"08:00", b"Efter", b"Sista.")
               + b"</table></body></html>\n")
    elif kind == "errorbody":
        yield (b"<html><head><title>502 Bad Gateway</title></head><body>\n<center><h1>502 Bad Gateway</h1></center>\n"
               b"<hr><center>nginx/1.18.0 (Ubuntu)</center>\n</body></html>\n")


class GuideHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "GuideSite/1.0"

    def log_message(self, format, *args):
        pass  # the request log is the server's own, raw

    def raw_path(self):
        line = self.raw_requestline.rstrip(b"\r\n")
        first = line.find(b" ")
        last = line.rfind(b" ")
        return line[first + 1 : last] if 0 <= first < last else line

    def reply(self, status, body, content_type="text/html; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.server.log_request_path(self.raw_path())
        self.server.request_begins()
        try:
            self.serve(self.path)
        finally:
            self.server.request_ends()

    def serve(self, full_path):
        path = full_path.split("?", 1)[0]
        parts = [p for p in path.split("/") if p]
        if len(parts) >= 3 and parts[0] == "delay" and parts[1].isdigit():
            if self.server.stopping.wait(int(parts[1]) / 1000.0):
                return
            self.serve("/" + full_path.split("/", 3)[3])
            return
        if len(parts) >= 4 and parts[0] == "guide" and parts[1] in ("alone", "joined", "changed"):
            date = parse_date("/".join(parts[3:]))
            if date is not None:
                self.reply(200, render_page(parts[1], parts[2], date))
                return
        elif len(parts) == 2 and parts[0] == "fixture":
            name = parts[1]
            file_path = os.path.join(self.server.fixture_dir, name)
            if not name.startswith(".") and os.path.isfile(file_path):
                with open(file_path, "rb") as f:
                    self.reply(200, f.read())
                return
        elif len(parts) == 3 and parts[0] == "real" and self.server.real_dir:
            if not parts[1].startswith(".") and not parts[2].startswith("."):
                file_path = os.path.join(self.server.real_dir, parts[1], parts[2])
                if os.path.isfile(file_path):
                    with open(file_path, "rb") as f:
                        self.reply(200, f.read())
                    return
        elif len(parts) == 3 and parts[0] == "dated":
            name = parts[1]
            date = parse_date(parts[2])
            file_path = os.path.join(self.server.fixture_dir, name)
            if date is not None and not name.startswith(".") and os.path.isfile(file_path):
                with open(file_path, "rb") as f:
                    body = f.read()
                for n in range(2):
                    day = (date + datetime.timedelta(days=n)).strftime("%Y%m%d").encode()
                    body = body.replace(b"@DAY%d@" % n, day)
                self.reply(200, body, "application/xml")
                return
        elif (len(parts) == 4 and parts[0] in ("xmltv", "xmltvgz", "xmltvxz", "xmltvcut", "xmltvutc")
              and parts[3].isdigit()):
            date = parse_date(parts[2])
            if date is not None:
                body = xmltv_document(parts[1].split(","), date, int(parts[3]), parts[0] == "xmltvutc")
                if parts[0] == "xmltvgz":
                    body = gzip.compress(body)
                elif parts[0] == "xmltvcut":
                    body = gzip.compress(body)[: len(gzip.compress(body)) // 2]
                elif parts[0] == "xmltvxz":
                    body = lzma.compress(body)
                self.reply(200, body, "application/xml")
                return
        elif parts and parts[0] == "echo":
            self.reply(200, b"<html><body><p>Inga program</p></body></html>\n")
            return
        elif len(parts) == 2 and parts[0] == "fault":
            if self.fault(parts[1]):
                return
        elif len(parts) >= 4 and parts[0] == "fault" and parts[1] == "tail":
            date = parse_date("/".join(parts[3:]))
            if date is not None:
                self.dribble(render_page("alone", parts[2], date), b"</table>")
                return
        elif len(parts) >= 5 and parts[0] == "plan" and parts[2].isdigit():
            kinds = parts[1].split(",")
            date = parse_date("/".join(parts[4:]))
            kind = kinds[int(parts[2])] if int(parts[2]) < len(kinds) else "404"
            if kind in ("ok", "slow", "changed") and date is not None:
                if kind == "slow" and self.server.stopping.wait(0.5):
                    return
                self.reply(200, render_page("changed" if kind == "changed" else "alone", parts[3], date))
                return
            if kind == "second" and date is not None:
                if self.server.first_request_of(full_path):
                    self.fault("reset")
                else:
                    self.reply(200, render_page("alone", parts[3], date))
                return
            if kind == "tail" and date is not None:
                self.dribble(render_page("alone", parts[3], date), b"</table>")
                return
            if kind != "ok" and self.fault(kind):
                return
        elif len(parts) >= 3 and parts[0] == "redirect" and parts[1] == "https":
            tls_ports = self.server.tls_ports
            if "https" in tls_ports:
                rest = self.path.split("/", 3)[3]
                self.send_response(301)
                self.send_header("Location", "https://%s:%d/%s" % (TLS_NAME, tls_ports["https"], rest))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        elif len(parts) >= 2 and parts[0] == "hostile":
            chunks = hostile_chunks(parts[1], parts[2:])
            first = next(chunks, None)
            if first is not None:
                # No length: the page ends when the connection does.
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(first)
                for chunk in chunks:
                    self.wfile.write(chunk)
                self.close_connection = True
                return
        self.reply(404, b"<html><body><h1>404 Sidan finns inte</h1></body></html>\n")

    def fault(self, kind):
        if kind == "404":
            self.reply(404, b"<html><body>Not found</body></html>\n")
        elif kind == "500":
            self.reply(500, b"<html><body>Internal error</body></html>\n")
        elif kind == "reset":
            # Linger with a zero timeout: close sends a reset, not a FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        elif kind == "hang":
            self.server.stopping.wait()
            self.close_connection = True
        elif kind == "dribble":
            self.dribble(render_page("alone", "dribble", datetime.date(2024, 3, 12)), b"")
        else:
            return False
        return True

    def dribble(self, body, fast_until):
        """Sends the body up to the end of fast_until at once, the rest one byte a second."""
        cut = body.find(fast_until) + len(fast_until) if fast_until else 0
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:cut])
        self.wfile.flush()
        for i in range(cut, len(body)):
            if self.server.stopping.wait(1.0):
                break
            self.wfile.write(body[i : i + 1])
            self.wfile.flush()


class GuideServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, log_path, fixture_dir, tls_context=None, shared=None, tls_name=None,
                 real_dir=None, at_once_path=None):
        super().__init__(("127.0.0.1", 0), GuideHandler)
        self.tls_context = tls_context
        self.tls_name = tls_name
        if shared is None:
            self.fixture_dir = fixture_dir
            self.real_dir = real_dir
            self.stopping = threading.Event()
            self.log_lock = threading.Lock()
            self.log_file = open(log_path, "ab") if log_path else None
            self.tls_ports = {}
            self.handshake_file = None
            self.at_once_file = open(at_once_path, "a") if at_once_path else None
            self.counts = {"serving": 0, "seen": set()}
        else:
            # A TLS port of the same site: one log, one stop, one port table,
            # one count of the requests served at once.
            for name in ("fixture_dir", "real_dir", "stopping", "log_lock", "log_file", "tls_ports",
                         "handshake_file", "at_once_file", "counts"):
                setattr(self, name, getattr(shared, name))

    def request_begins(self):
        with self.log_lock:
            self.counts["serving"] += 1
            if self.at_once_file is not None:
                self.at_once_file.write("%d\n" % self.counts["serving"])
                self.at_once_file.flush()

    def request_ends(self):
        with self.log_lock:
            self.counts["serving"] -= 1

    def first_request_of(self, path):
        """Whether this is the first request of path that the site sees."""
        with self.log_lock:
            first = path not in self.counts["seen"]
            self.counts["seen"].add(path)
            return first

    def finish_request(self, request, client_address):
        if self.tls_context is None:
            super().finish_request(request, client_address)
            return
        # The handshake runs in the connection's own thread, so that a
        # client that stalls or fails it holds up no other connection. A
        # failed one ends the connection as the server's alert left it.
        try:
            connection = self.tls_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        with self.log_lock:
            self.handshake_file.write("%s %s %s\n" % (self.tls_name, connection.version(), connection.cipher()[0]))
            self.handshake_file.flush()
        try:
            super().finish_request(connection, client_address)
        finally:
            # A page without a length ends with the server's close_notify,
            # as real servers send it: a TLS client takes a bare close for a
            # page cut short. The plain socket that the caller closes was
            # handed over to the TLS one, so that one is closed here.
            try:
                connection.settimeout(10)
                connection.unwrap()
            except (ssl.SSLError, OSError, ValueError):
                pass
            self.shutdown_request(connection)

    def log_request_path(self, raw):
        if self.log_file is None:
            return
        with self.log_lock:
            self.log_file.write(raw + b"\n")
            self.log_file.flush()


# The name the TLS ports' certificates are made for; the tests map it to
# 127.0.0.1 in a hosts file of their own (.test is reserved for testing).
TLS_NAME = "guide.test"

# The TLS 1.2 suites of the "intermediate" server recommendation that common
# web servers are set up with (ECDHE and DHE key exchange, AES-GCM and
# ChaCha20 only).
SERVER_SUITES = ("ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                 "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                 "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
                 "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305")


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(directory):
    """A CA, the site's certificate signed by it, and one that no CA signed."""
    def path(name):
        return os.path.join(directory, name)
    os.makedirs(path("certs"), exist_ok=True)
    names = "subjectAltName=DNS:%s,IP:127.0.0.1" % TLS_NAME
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Orvane test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", path("ca.key"), "-out", path("ca.pem"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + TLS_NAME,
            "-keyout", path("site.key"), "-out", path("site.csr"))
    with open(path("site.ext"), "w") as f:
        f.write(names + "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", path("site.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
            "-CAcreateserial", "-days", "2", "-extfile", path("site.ext"), "-out", path("site.pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + TLS_NAME,
            "-addext", names, "-keyout", path("untrusted.key"), "-out", path("untrusted.pem"))
    with open(path("ca.pem"), "rb") as ca, open(path("certs/ca-certificates.crt"), "wb") as bundle:
        bundle.write(ca.read())
    with open(path("hosts"), "w") as f:
        f.write("127.0.0.1 localhost\n127.0.0.1 %s\n" % TLS_NAME)


def tls_context(certificate, key, suites):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_3
    context.set_ciphers(suites)
    context.load_cert_chain(certificate, key)
    return context


def tls_servers(directory, site):
    make_certificates(directory)
    def path(name):
        return os.path.join(directory, name)
    only12 = tls_context(path("site.pem"), path("site.key"), SERVER_SUITES)
    only12.maximum_version = ssl.TLSVersion.TLSv1_2
    contexts = [
        ("https", tls_context(path("site.pem"), path("site.key"), SERVER_SUITES)),
        ("tls12", only12),
        ("untrusted", tls_context(path("untrusted.pem"), path("untrusted.key"), SERVER_SUITES)),
        ("legacy", tls_context(path("site.pem"), path("site.key"), SERVER_SUITES + ":@SECLEVEL=0")),
    ]
    site.handshake_file = open(path("handshakes.log"), "a")
    servers = []
    for name, context in contexts:
        server = GuideServer(None, None, context, site, name)
        site.tls_ports[name] = server.server_address[1]
        servers.append(server)
    return servers


def serve(args):
    server = GuideServer(args.log, args.pages, real_dir=args.real_pages, at_once_path=args.at_once)
    servers = [server] + (tls_servers(args.tls, server) if args.tls else [])
    port = server.server_address[1]
    # Write the port under another name first, so that a reader never sees
    # half a number.
    partial = args.port_file + ".partial"
    with open(partial, "w") as f:
        f.write("%d\n" % port)
        for name, tls_port in server.tls_ports.items():
            f.write("%s %d\n" % (name, tls_port))
    os.replace(partial, args.port_file)
    def stop(signum, frame):
        raise KeyboardInterrupt()

    signal.signal(signal.SIGTERM, stop)
    for other in servers[1:]:
        threading.Thread(target=other.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        for each in servers:
            each.server_close()


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Local guide web site for orvane's tests and demo.")
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve", help="run the site on 127.0.0.1")
    s.add_argument("--port-file", required=True, help="file that receives the port number")
    s.add_argument("--log", help="file that receives every request's raw path")
    s.add_argument("--pages", default=os.path.join(here, "pages"), help="fixture page directory")
    s.add_argument("--real-pages", help="directory of saved real guide pages, SITE/NAME")
    s.add_argument("--tls", metavar="DIR", help="also serve over TLS; certificates and hosts file into DIR")
    s.add_argument("--at-once", metavar="FILE", help="file that receives, per request, how many are served at once")
    x = sub.add_parser("xmltv")
    x.add_argument("channels")
    x.add_argument("date")
    x.add_argument("days", type=int)
    for name in ("page", "listing", "events"):
        p = sub.add_parser(name)
        p.add_argument("layout", choices=["alone", "joined", "changed"])
        p.add_argument("channel")
        p.add_argument("dates", nargs="+")
    args = parser.parse_args(argv)
    if args.command == "serve":
        serve(args)
        return 0
    if args.command == "xmltv":
        sys.stdout.buffer.write(xmltv_document(args.channels.split(","), parse_date(args.date), args.days))
        return 0
    dates = []
    for text in args.dates:
        date = parse_date(text)
        if date is None:
            parser.error("not a date: %s" % text)
        dates.append(date)
    out = sys.stdout.buffer
    if args.command == "page":
        out.write(render_page(args.layout, args.channel, dates[0]))
    elif args.command == "listing":
        out.write(listing_bytes(args.layout, args.channel, dates))
    else:
        for start, stop, name, short, long_text in stored_events(args.layout, args.channel, dates):
            out.write(b"\t".join([start, stop, name.hex().encode(), short.hex().encode(), long_text.hex().encode()]) + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
