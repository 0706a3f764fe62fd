// The feeds the refresh keeps on hand: the copy, FEED, and beside it the
// feeds kept for the days they answer, FEED.uus, FEED.uus.2, ..., at most
// kEnimHoitud of them; which of them stays, which becomes the copy, and
// how they change places.
//
// The newer a feed came, the later its time of change (a rename keeps it).
// Each day is answered by the feed that answers the most of the run's
// questions that day (one stop: any that answers), the newest of those
// alike. The copy is the feed that answers today; a feed kept aside stays
// while some day from today on may be its to answer: it goes once its
// period is over, or once on each of its days from today on a newer feed
// answers as many questions as it does, or an older one more. The oldest
// kept goes first when there would be more than kEnimHoitud.
//
// Everything lies beside the file the copy's path names, its links
// followed: the kept feeds, FEED.allikas (kulg.h), the temporary files.
#pragma once

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aeg.h"
#include "asendus.h"
#include "sonavara.h"
#include "teated.h"
#include "viga.h"

inline constexpr std::size_t kEnimHoitud = 3;

// A feed on hand, or the body just downloaded.
struct Hoitav {
    enum class Roll { koopia, hoitud, uus };
    Roll roll = Roll::hoitud;
    std::string tee;    // where it lies: FEED, a kept feed's name, or the body's temporary file
    std::string nimi;   // as messages name it
    std::string jalg;   // its size and time of change (kulg.h)
    int64_t aeg = 0;    // its time of change, in nanoseconds
    std::optional<Periood> periood;  // none when it cannot be read
};

// The name of the kept feed n beside alus: FEED.uus for 1, FEED.uus.n after.
std::string hoitudNimi(const std::string& alus, int n);

// Whether nimi, a name in the folder of the copy named oma, is one the
// refresh keeps there: a kept feed, FEED.allikas, or FEED.uus.allikas of an
// earlier version. No timetable may be written over one.
bool uuenduseNimi(std::string_view nimi, std::string_view oma);

// The copy at alus (named feed) and the feeds kept beside it, newest first,
// each with its period; and, where koristab (the lock is held), the side
// file of an earlier version removed.
std::vector<Hoitav> kaes(const std::string& alus, const std::string& feed, Hetk nyyd, bool koristab, Teated& t);

// The period of the feed at tee and its today at nyyd, read without
// warnings; none when it cannot be read.
std::optional<Periood> periood(const std::string& tee, Hetk nyyd, Paev* tana = nullptr);

// What the tries of a feed found.
enum class Proov {
    proovimata,  // not tried on a day of its period
    vastas,      // it answered
    ei,          // it answers nothing on a day of its period: a stop, a route missing
    rikutud,     // its zip is damaged
};

// A feed as the choice weighs it.
struct Kaal {
    Paev alates = INT32_MIN, kuni = INT32_MAX;  // its period
    bool koopia = false, uus = false;
    Proov proov = Proov::proovimata;
    // How many of the questions it answers on the days of its period, where
    // that is known.
    std::optional<std::size_t> vastatud;
    std::size_t kysitud = 1;  // the run's questions
};

// What becomes of a feed.
enum class Saatus { koopia, hoitud, aegunud, kaetud, ei, rikutud, liigne };

// The fate of each of k, newest first, on the day tana: tanane becomes the
// copy (none: the copy stays), and the others stay or go by the contract
// above; a feed answering fewer questions than one that covers its days is
// kaetud too.
std::vector<Saatus> otsusta(const std::vector<Kaal>& k, Paev tana, std::optional<std::size_t> tanane);

// The last day from tana on that the feeds of k whose fate is to stay
// answer without a gap; none when none answers tana.
std::optional<Paev> kaetudKuni(const std::vector<Kaal>& k, const std::vector<Saatus>& s, Paev tana);

// Puts each of kes in the place its fate gives it, the body just
// downloaded from a: the new copy renamed over the copy, which, when it
// stays kept, keeps a name of its own; a kept feed gone removed. Each
// Hoitav's tee and nimi say where it is after. A new copy that cannot take
// its place is warned of; the rest holds.
void paiguta(const std::string& alus, const std::string& feed, std::vector<Hoitav>& kes, const std::vector<Saatus>& s,
             Asendus* a, Teated& t);

// The refresh's lock of the copy at alus, on FEED.allikas (made empty
// where there is none): runs that refresh one feed take turns, each holding
// it from what it finds on hand to what it leaves. Released as it ends.
class Lukk {
public:
    Lukk() = default;
    Lukk(Lukk&& l) noexcept : fd_(l.fd_) { l.fd_ = -1; }
    Lukk& operator=(Lukk&& l) noexcept;
    ~Lukk();
    enum class Kuidas { voetud, tahtaeg, katkestatud };
    // Waits for it until tahtaeg, asking katkestatud meanwhile. A lock that
    // cannot be had at all (a file system that takes none) is warned of,
    // and counts as taken.
    Kuidas vota(const std::string& alus, std::chrono::steady_clock::time_point tahtaeg,
                const std::function<bool()>& katkestatud, Teated& t);

private:
    int fd_ = -1;
};
