// stop_times.txt read again, for the trips whose rows lie apart or are
// too long to keep: from the runs the ring kept of them where it still
// holds them all, else from the file, theirs only, in as many readings as
// their rows need, so that no number of them makes a feed unanswerable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "csvlugeja.h"
#include "feed.h"
#include "koht.h"
#include "matkad.h"
#include "matkaread.h"
#include "peatustel.h"
#include "rengas.h"
#include "teated.h"
#include "viga.h"

// The trips whose rows lie apart read whole from the runs kept of them, as
// they were found to stop where asked, and then from each run of them as
// it comes, to be gone through once the file is read: at most kEnimRidu
// rows of them, past which a trip is read again from the file.
struct Ootel {
    std::map<uint32_t, MatkaRead> read;
    Tekstid tekstid;
    std::size_t ridu = 0;
};

// The trips whose rows lie apart, as the pass finds them: their runs in a
// ring once one is seen, and each one that stops where asked read whole
// from them into ootel, or else to be read again from the file up to the
// end of its last run, in lopud.
struct Lahus {
    std::unique_ptr<Rengas> rengas;  // once a trip kept is seen apart
    Ootel ootel;
    std::unordered_map<uint32_t, long> lopud;

    // A trip kept is seen a second time: the ring is made, if it is not.
    void alusta() {
        if (!rengas) rengas = std::make_unique<Rengas>();
    }

    // Of a run of trip nr, ended at line lopp, whose bytes l keeps: its
    // bytes kept in the ring; the rows of a trip found apart that stops
    // where asked read from them, its runs before from the ring; else it is
    // read again from the file, up to its last run. lugeja reads them.
    void jata(Matk& reis, uint32_t nr, const CsvLugeja& l, std::unique_ptr<CsvLugeja>& lugeja, const Kohad& kohad,
              long lopp);

private:
    // The rows of trip matk in baidid, from line rida, read whole into
    // ootel, warned of where hoiata says; false when they are past what it
    // holds, and then none of the trip's are held.
    bool ootele(uint32_t matk, std::string_view baidid, long rida, bool hoiata, const CsvLugeja& l,
                std::unique_ptr<CsvLugeja>& lugeja, const Kohad& kohad);
};

// The trips whose rows lie apart, or are too long to keep, read again with
// a warning that says how many, and gone through in the order of the trips:
// those of ootel from the runs kept of them, the others from the file. A
// reading of the file ends past the last run of the trips it reads, by
// their lines in lopud.
Tulemus<> loeUuesti(const Feed& f, Teated& t, Matkad& m, const Kohad& kohad, Ootel& ootel,
                    const std::unordered_map<uint32_t, long>& lopud, Peatumised& siin, Loetud& kohal);
