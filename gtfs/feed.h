// A GTFS feed as published: a zip file, its .txt files at its root or in one
// folder inside it (ZIP64 too, for files past 4 GiB), or a folder holding
// them. Files are read as streams, never whole.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kanal.h"

struct zip;

struct Feed {
    std::string tee;        // the path given
    zip* arhiiv = nullptr;  // the open zip, or none for a folder
    std::string kaust;      // the folder inside the zip that holds the files, with its '/'

    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed();
};

// Opens the feed at tee; nothing, and why in viga, when it is neither a
// readable zip file nor a folder.
std::unique_ptr<Feed> avaFeed(const std::string& tee, std::string& viga);

// A reader of the feed's file nimi ("stops.txt"), which keeps it open while
// it lives; nothing when the feed has no such file, or when it cannot be
// opened (viga says so then).
std::optional<Lugeja> avaFail(const Feed& f, std::string_view nimi, std::string& viga);

// How messages name the feed's file nimi: "feed.zip/stops.txt".
std::string failiNimi(const Feed& f, std::string_view nimi);
