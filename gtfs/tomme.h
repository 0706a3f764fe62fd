// One transfer of a feed's body over HTTP or HTTPS, with libcurl, into a
// file that may replace the copy.
//
// Bounded: a connection is given 30 seconds; a transfer slower than 1 KiB/s
// for 60 seconds (BUSSIAEG_GTFS_OOTUS, for the tests) is given up, and so is
// one that passes its deadline; a body over 2 GiB is refused; at most 5
// redirects are followed, only to http and https, and from an https address
// only to https. TLS certificates are verified against the system's store,
// or the file CURL_CA_BUNDLE names; the usual proxy variables count. An
// address or a proxy that aadress.h refuses is never handed to libcurl, and
// libcurl's detail of a failure is left out where it would quote a user or
// a password.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "asendus.h"

// What the server said of a body, for the address it came from: what a
// later request asks with, to be sent only what changed.
struct Valideerijad {
    std::string url;             // as naidatav shows it
    std::string etag, muudetud;  // ETag, Last-Modified; empty for none
};

// How a transfer ended.
struct Tomme {
    enum class Kuidas {
        keha,      // a whole body (200, the length any Content-Length says), in the file
        muutmata,  // 304 to the conditions: what the server has is what they name
        viga,      // it failed; miks says why
        signaal,   // a signal that ends the process came
    };
    Kuidas kuidas = Kuidas::viga;
    std::string miks;
    Valideerijad saadud;  // the body's, not a redirect's
    uint64_t baite = 0;   // of the body
};

using Tahtaeg = std::chrono::steady_clock::time_point;

// Fetches url into the file a replaces, asking with tingimused (none: a
// plain request), until tahtaeg at the latest. The body is flushed to the
// disk, not renamed.
Tomme laadi(const std::string& url, const Valideerijad* tingimused, Asendus& a, Tahtaeg tahtaeg);
