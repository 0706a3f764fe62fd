// The timetable file that the importer writes: comment lines that say what it
// holds, then one row an hour in the program's own format, and how it
// reaches its place.
#pragma once

#include <string>
#include <string_view>

#include "paevaplaan.h"
#include "teated.h"
#include "viga.h"

// The longest comment line written, in bytes without its line end.
inline constexpr std::size_t kKommentaariPikkus = 80;

// The whole file, in Windows-1257: comments naming the stop, the date and its
// weekday, the routes, whose the feed is and its file and period, and what
// the departures are, then a row for each hour that has departures, in time
// order, each minute once. A comment longer than kKommentaariPikkus goes on
// in lines of its own.
std::string plaaniTekst(const Paevaplaan& p);

// Writes tekst to the file tee so that the old file stays whole until the new
// one replaces it: the new bytes go to a temporary file beside it, reach the
// disk, and are renamed over it; on failure the temporary file is removed and
// the old file is left as it was. Runs to one folder take turns, on a lock
// of the folder, so that runs that overlap all succeed, each leaving one
// whole file. While the temporary file exists the signals that end a
// process wait, so that one arriving leaves nothing behind; once the new
// file is in place the run is done, and a signal that came meanwhile is
// taken as come too late. After SIGKILL the next run to the same file
// removes what is left, and only what this program can have left: names of
// its own form, locked by no process. A link, dangling or not, is followed:
// the file it names is written and the link stays. A file replaced keeps its
// mode, and its owner and group where the process may set them; a new one
// gets 0666 less the umask. A folder that cannot be locked, or flushed to
// the disk after the rename, is warned of to t.
Tulemus<> kirjutaAsemele(const std::string& tee, std::string_view tekst, Teated& t);

// Removes what runs to tee that ended by SIGKILL left, as kirjutaAsemele
// does: for a run that fails before it writes.
void koristaAsemelt(const std::string& tee, Teated& t);
