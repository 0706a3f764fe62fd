// How a file the importer writes reaches its place: whole or not at all,
// whatever happens meanwhile, and whoever else writes beside it.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <string_view>

#include "teated.h"
#include "viga.h"

// Writes tekst to the file tee so that the old file stays whole until the new
// one replaces it: the new bytes go to a temporary file beside it, reach the
// disk, and are renamed over it; on failure the temporary file is removed and
// the old file is left as it was. Runs to one folder take turns, on a lock
// of the folder held while each cleans up and makes its temporary file, so
// that runs that overlap all succeed, each leaving one whole file; a lock
// not given within 30 seconds (BUSSIAEG_GTFS_LUKK, in seconds, a fraction
// too, for the tests; on a clock no one sets) is a failure. While the
// temporary file exists the signals that end a process wait, so that one
// arriving leaves nothing behind; once the new file is in place the run is
// done, and the signals wait until the process exits. The signals that end
// it are those that would as it is set up: not one it ignores (SIGHUP
// under nohup, SIGINT for a job a shell starts with &), nor one whose
// default is to pass or to stop (a terminal resized, a child ended,
// SIGTSTP, SIGCONT), which do as they would; nor a fault of the process
// itself, which cannot wait. After
// SIGKILL the next run to the same file removes what is left, and only what
// this program can have left: names of its own form, locked by no process.
// A link, dangling or not, is followed: the file it names is written and the
// link stays. A file replaced keeps its mode, and its owner and group where
// the process may set them; a new one gets 0666 less the umask. A folder
// that cannot be locked, or flushed to the disk after the rename, is warned
// of to t.
Tulemus<> kirjutaAsemele(const std::string& tee, std::string_view tekst, Teated& t);

// A file being replaced as kirjutaAsemele replaces it, for bytes that come
// in pieces: written to fd(), they take the file's place with paigalda().
// Until then, or when it fails, the file stays as it was, and the object's
// end removes the temporary file; a signal that came meanwhile then ends
// the run, with nothing left behind. The folder is not held meanwhile.
class Asendus {
public:
    // Begins replacing the file tee: its folder locked, what runs killed
    // before left there removed, the temporary file made with the mode the
    // file has.
    static Tulemus<std::unique_ptr<Asendus>> alusta(const std::string& tee, Teated& t);

    int fd() const { return fd_; }
    const std::string& ajutine() const { return ajutine_; }  // the temporary file's path

    // Whether a signal that ends a process has come, and waits: the caller
    // that takes long stops, and lets the object end.
    bool katkestatud() const;

    // The temporary file's bytes to the disk and renamed over the file, or
    // over kuhu, a file of the same folder.
    Tulemus<> paigalda();
    Tulemus<> paigalda(const std::string& kuhu);
    // The file replaced, with its links followed.
    const std::string& siht() const { return siht_; }

    Asendus(const Asendus&) = delete;
    Asendus& operator=(const Asendus&) = delete;
    ~Asendus();

private:
    explicit Asendus(Teated& t) : t_(t) {}

    Teated& t_;
    std::string tee_;      // as given
    std::string siht_;     // with its links followed
    std::string kaust_;    // siht_'s folder, with its '/', or empty
    std::string ajutine_;  // empty once renamed, or when none was made
    int kaustFd_ = -1;
    int fd_ = -1;
    sigset_t oota_{}, enne_{};
    bool blokis_ = false;
    bool paigas_ = false;  // renamed into place: the signals wait until the exit
};

// Removes what runs to tee that ended by SIGKILL left, as kirjutaAsemele
// does: for a run that fails before it writes.
void koristaAsemelt(const std::string& tee, Teated& t);
