// The local copy of a feed, refreshed from the address its operator
// publishes it at, so that the nightly job is one command and a download
// that fails can neither stop nor spoil the day's timetable.
//
// What was asked for is only what changed: the request carries the ETag
// and Last-Modified the server gave for the copy (kept beside it in
// FEED.allikas, never the copy's own mtime), unless the copy does not cover
// the date or ends within a week of it, when it carries none, so that a
// server that answers 304 to everything cannot keep a stale feed in place.
// The body goes to a temporary file beside the copy, which replaces it only
// when the transfer is whole (status 200, the length any Content-Length
// says), the body is a zip whose headers agree with its directory, every
// member's CRC-32 and size check out, and the files GTFS requires are there
// with their headers. A body the same as the copy leaves it as it is.
//
// Bounded: a connection is given 30 seconds; a transfer slower than 1 KiB/s
// for 60 seconds (BUSSIAEG_GTFS_OOTUS, for the tests) is given up; a body
// over 2 GiB is refused; at most 5 redirects are followed, and only to
// http and https. TLS certificates are verified against the system's store,
// or the file CURL_CA_BUNDLE names; the usual proxy variables count. A URL's
// user and password are never shown, nor kept.
#pragma once

#include <optional>
#include <string>

#include "aeg.h"
#include "teated.h"
#include "viga.h"

// Refreshes the copy at feed from url, for the date paev (by default today
// at nyyd on the agency's clock); called before any thread is started. When
// the refresh fails in any way but a copy is there, a warning says why, with
// the copy's period, and the copy is read as it is: korras. The failure,
// Rike::vigane, when there is no copy to read, or when a signal that ends
// the process came (which then ends it, once the temporary file is gone).
Tulemus<> uuenda(const std::string& feed, const std::string& url, std::optional<Paev> paev, Hetk nyyd, Teated& t);

// The url without its user and password, as messages show it.
std::string naidatav(const std::string& url);
