// How a file the importer writes reaches its place: whole or not at all,
// whatever happens meanwhile, and whoever else writes beside it.
#pragma once

#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "teated.h"
#include "viga.h"

// Writes tekst to the file tee so that the old file stays whole until the new
// one replaces it: the new bytes go to a temporary file beside it, reach the
// disk, and are renamed over it; on failure the temporary file is removed and
// the old file is left as it was. Runs to one folder take turns, on a lock
// of the folder held while each cleans up and makes its temporary file, so
// that runs that overlap all succeed, each leaving one whole file; a lock
// not given within 30 seconds (BUSSIAEG_GTFS_LUKK, for the tests) is a
// failure. While the temporary file exists the signals that end a process
// wait, so that one arriving leaves nothing behind; once the new file is in
// place the run is done, and the signals wait until the process exits. After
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

// The folders a run writes many files into: each opened and locked at the
// first file made in it (waiting as lukusta waits, 30 seconds at most), what
// runs killed before left in it removed then, once, and held until the run
// is done with them, so that no other run takes the files being made for
// its own leftovers. The signals that end a process wait from the first
// folder on; once a file is in place, until the exit.
class Kaustad {
public:
    explicit Kaustad(Teated& t) : t_(t) {}
    Kaustad(const Kaustad&) = delete;
    Kaustad& operator=(const Kaustad&) = delete;
    ~Kaustad();

    // The descriptor of the folder kaust (kaustaOsa's form) of the file tee,
    // locked; a failure, named by tee, when it cannot be opened or locked.
    Tulemus<int> ava(const std::string& kaust, const std::string& tee);
    // Whether a signal that ends a process has come, and waits.
    bool katkestatud() const;
    // A file is in place: the signals wait until the exit.
    void paigas() { paigas_ = true; }
    // The id of this run's batch in the folder kaust, opened.
    const std::string& id(const std::string& kaust) const { return avatud_.at(kaust).id; }

    struct Kaust {
        int fd;
        int marker;               // the batch's marker, held
        std::string markeriNimi;  // its name in the folder
        std::string id;           // the batch's, in the names of its files
    };
    const std::map<std::string, Kaust>& avatud() const { return avatud_; }

private:
    Teated& t_;
    std::map<std::string, Kaust> avatud_;  // by the folder's path
    sigset_t oota_{}, enne_{};
    bool blokis_ = false;
    bool paigas_ = false;
};

// Many files replaced together, each as kirjutaAsemele replaces one: whole
// or not at all, its mode, owner and links kept, nothing left beside it.
// Their bytes go to temporary files in folders that kaustad holds, reach the
// disk together, by one syncfs for each file system rather than a flush of
// each file, and only then are renamed over the files, each folder flushed
// once after. A Kogum that ends before it is in place leaves every file as
// it was.
class Kogum {
public:
    Kogum(Kaustad& kaustad, Teated& t) : kaustad_(kaustad), t_(t) {}
    Kogum(const Kogum&) = delete;
    Kogum& operator=(const Kogum&) = delete;
    ~Kogum();

    // The bytes tekst to replace the file tee with: a failure, which leaves
    // tee as it was, when it cannot be written.
    Tulemus<> lisa(const std::string& tee, std::string_view tekst);
    // Every file added, in its place: the failure of each that could not
    // be, which stays as it was; all of them when the disk could not take
    // their bytes.
    std::vector<Viga> paigalda();
    std::size_t suurus() const { return failid_.size(); }

private:
    struct Fail {
        std::string tee, siht, ajutine;  // as given, with its links followed, and the temporary file
        int kaust;
    };
    Kaustad& kaustad_;
    Teated& t_;
    std::vector<Fail> failid_;
};