// The file the refresh keeps beside the copy of a feed, FEED.allikas: what
// the server said last, of the newest body it gave, so that the next
// request asks only for what is newer; and the days on which the refresh
// last did what it does once a day.
//
//     # bussiaeg-gtfs: ...
//     URL https://peatus.ee/gtfs/gtfs.zip   the address, as naidatav shows it
//     Fail 4096 1766300000.123456789        the body on hand it is: its size and time of change; "-" for one not kept
//     ETag "v2"
//     Last-Modified Sun, 20 Dec 2026 10:00:00 GMT
//     Tingimusteta 2026-12-25               the day of the last request without conditions
//     Lopp 2026-12-25                       the day the end of the data was last told
//     Viga 2026-12-25 HTTP 500              a failed refresh, and the day it was told
//
// Kept as well as it can be: a file that cannot be read or written is
// warned of, and the next request then asks without conditions. Only a
// regular file is read or written, never a FIFO or a device (which could
// hold the run) nor a link (which would write through it).
#pragma once

#include <optional>
#include <string>

#include "aeg.h"
#include "teated.h"
#include "tomme.h"

struct Kulg {
    Valideerijad v;                   // for the address v.url
    std::string fail;                 // the body's footprint (jalg), "-" for one not kept, empty for none
    std::optional<Paev> tingimusteta;  // the day of the last request without conditions
    std::optional<Paev> lopp;          // the day the end of the data was last told
    std::optional<Paev> vigaPaev;      // the day the failure viga was told
    std::string viga;
    bool kirjutamatu = false;          // no regular file, as warned: not written either
};

// The file beside the copy at tee: tee + ".allikas".
std::string kulgFail(const std::string& tee);

// The size and time of change of the regular file tee, as a Kulg names the
// body it is for; empty when there is none. A rename keeps it.
std::string jalg(const std::string& tee);

// What the file beside tee holds: nothing in it when there is none, or it
// cannot be read, which a warning says.
Kulg loeKulg(const std::string& tee, Teated& t);

// Writes k beside tee, unless it holds that already; a warning when it
// cannot be written.
void kirjutaKulg(const std::string& tee, const Kulg& k, Teated& t);
