// A crawl run: Scraper::Crawl walks one property's in-scope pages and hands
// every page record to the caller's callback.
//
// Crawl applies the options, parses the start address (an address that does
// not parse ends the run at once: the wrapper's Error holds the parse error,
// nothing is fetched or sent) and then runs the crawl below, on the caller's
// thread, until no address is left or the context is cancelled.
//
// When the options ask for JavaScript rendering, the fetch stage is the
// headless browser pool (scraper/headless.h) in place of the collector: the
// start address, then the seeds, then each rendered page's same-site links,
// breadth-first, as many pages at once as the pool's MaxConcurrency (2 by
// default); robots.txt disallowed pages are recorded without being rendered.
// The records leave in the order the pages were taken, through the same
// builders, byte budget, store and events as the plain crawl; there are no
// provisional records, and "crawl:complete" adds the accessibility totals
// ("axe_scanned", "axe_failed", "axe_pages_with_issues").
//
// The plain HTTP crawl fetches the seed addresses, then the start address,
// through a Collector over the crawl's client chain (30-second limit per
// fetch, at most nine redirects followed, redirects and links out of scope
// not followed, bodies up to 10 MiB), depth-first in document order. Per page:
//   "crawl:progress" {"stage":"request","url","msg":"Visiting <url>"};
//   a provisional record (status, address, encoding, robots flag, timing,
//   on-page findings) when the headers arrive, handed to the callback and
//   sent as "crawl:result";
//   then the full record from the page builder, which replaces it
//   ("crawl:progress" "response" with the title, the callback, "crawl:result"),
//   or for a status of 400 and more, a failed build, or a body that could not
//   be read, a bare record with the error reported as a "crawl:progress"
//   "error" event. Statuses 203 to 399 keep the provisional record.
// Every link of an HTML page in scope is visited (each address once), but
// for addresses over kMaxURLLength (see builder.h);
// robots.txt only marks pages (RobotsDisallowed), it does not stop them.
// "crawl:complete" {"total": records} ends a run that was not cancelled.
// Fetching stays one page at a time in that order; the full records are
// built beside it and stored and sent by a delivery stage, so events and
// lines still leave in the order above, each record reaching the callback
// just before its "crawl:result". A stop stores and sends nothing more.
// Progress lines also go to standard output. Addresses in events and lines
// have their passwords masked.
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "models/result.h"
#include "scraper/scraper.h"

namespace scraper {

inline constexpr const char* kDefaultUserAgent = "Quorvatel/1.0";

// What a run hands back of each record: its address, id, title and response
// facts. The page's texts and findings went to the callback and the events;
// keeping them until the run returns would hold the whole site in memory.
models::Result slimRecord(const models::Result& r);

// The record as "crawl:result" sends it: any password of its address or
// redirect chain masked wherever the record repeats it (see
// urls::MaskPasswordIn).
std::string resultEventJSON(const models::Result& r);

// The record's own addresses (its address, redirect hops, canonical and
// language alternates) with any password masked, as the record is stored
// and exported: the fetches used the password, the record does not keep it.
// Take resultEventJSON first, which masks the password wherever else the
// record repeats it.
void MaskAddressPasswords(models::Result& r);

// The id of a page's records: the address as fetched with any password
// masked, as the records show it and the page is stored, so the header-time
// and the full record of one page carry one id.
std::string RecordID(std::string_view address);

// The one finding of a page that could not be fetched at all (no answer, a
// refused connection, a redirect loop, a render that failed): a page nobody
// saw has no title, text or headers to judge.
models::VerificationIssue FetchFailureFinding(std::string_view err);

}  // namespace scraper
