// A GTFS feed as published: a zip file, its .txt files at its root or in one
// folder inside it (ZIP64 too, for files past 4 GiB), or a folder holding
// them. Files are read as streams, never whole. A deflated member is
// inflated by ISA-L, the fastest inflater there is, and its CRC-32 and size
// are checked against the zip's directory; libzip reads the directory and
// the members stored or compressed otherwise.
//
// Nothing of a damaged feed is taken for absent: a zip whose local headers
// disagree with its directory, that holds a name twice, or whose member's
// name differs from a GTFS file's only by case, is refused. Only regular
// files are read, never a FIFO or a device that could block the run. A file
// read twice is read from the one file opened, and one that changes while
// it is read (its size or time of change moves) fails the read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "kanal.h"
#include "viga.h"

struct zip;

// A file of the feed as it was when opened: its descriptor and what fstat
// said of it then.
struct AvatudFail {
    int fd = -1;
    struct stat st {};
    ~AvatudFail();
};

struct Feed {
    std::string tee;        // the path given, as messages name it
    std::string nimi;       // the file name a timetable gives it, when not tee's own
    zip* arhiiv = nullptr;  // the open zip, or none for a folder
    std::string kaust;      // the folder inside the zip that holds the files, with its '/'
    std::string baidid;     // a zip held in memory, which arhiiv reads
    // The zip file as opened, and a descriptor of it beside libzip's own;
    // none for a zip in memory.
    std::optional<struct stat> zipiSeis;
    int zipiFd = -1;
    // A folder's files, each opened once, however often it is read.
    mutable std::map<std::string, std::shared_ptr<AvatudFail>, std::less<>> failid;
    // Why the last read of a file failed, for the message that reports it.
    std::shared_ptr<std::string> lugemisviga = std::make_shared<std::string>();
    // Asked at every read of a member: why the reading is to stop (a
    // signal that came, a deadline passed), or empty. Set before files are
    // opened.
    std::function<std::string()> katkesta;

    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed();
};

// The files of GTFS that the importer reads.
inline constexpr std::string_view kGtfsFailid[] = {"agency.txt", "calendar.txt", "calendar_dates.txt",
                                                   "feed_info.txt", "frequencies.txt", "routes.txt",
                                                   "stop_times.txt", "stops.txt", "trips.txt"};

// Opens the feed at tee: a failure when it is neither a readable zip file
// nor a folder, or is damaged as the contract above says.
Tulemus<std::unique_ptr<Feed>> avaFeed(const std::string& tee);

// The same for a zip held in memory, named tee in messages.
Tulemus<std::unique_ptr<Feed>> avaZip(std::string baidid, const std::string& tee);

// A reader of the feed's file nimi ("stops.txt") from its start, which keeps
// it open while it lives; nothing when the feed has no such file; a failure
// when it cannot be opened, is no regular file, or has changed since it was
// opened first. A read that fails returns -1 and puts its reason in
// f.lugemisviga.
Tulemus<std::optional<Lugeja>> avaFail(const Feed& f, std::string_view nimi);

// Reads every member of the zip f to its end, so that each is checked
// against its CRC-32 and size: the failure of the first that fails. Nothing
// to do for a folder. A zip whose members the directory says inflate to
// more than enim bytes in all is refused before any is read: the work of
// the check is bounded by what the caller will give it.
Tulemus<> kontrolliLiikmed(const Feed& f, uint64_t enim = UINT64_MAX);

// How messages name the feed's file nimi: "feed.zip/stops.txt".
std::string failiNimi(const Feed& f, std::string_view nimi);

// The feed's own name, without the folders it lies in: "gtfs.zip"; or the
// name set for it.
std::string feediNimi(const Feed& f);
