// How a file the importer writes reaches its place: whole or not at all,
// whatever happens meanwhile, and whoever else writes beside it.
#pragma once

#include <sys/stat.h>

#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "teated.h"
#include "teed.h"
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

// The folders a run writes many files into. Each is opened at its first
// use (made first, with the folders above it, where asked), locked for a
// moment while what runs killed before left there is removed and a marker
// of this run's batch is put there, and let go. The marker's lock, held
// while the run lasts, keeps every other run's cleanup from the batch's
// files: the markers of one file system are links of one file, held by
// one descriptor, so that any number of folders take a few descriptors,
// and a folder is opened again as files go to it, a few at a time. The
// signals that end a process wait from the first folder on, and the run
// asks katkestatud() as it goes; once every file is in place, until the
// exit.
class Kaustad {
public:
    explicit Kaustad(Teated& t);
    Kaustad(const Kaustad&) = delete;
    Kaustad& operator=(const Kaustad&) = delete;
    // The markers removed; after a signal, for as long as kKoristus
    // allows, the rest left to the next run.
    ~Kaustad();

    // The folder kaust (Tee::kaust's form, "" for the working folder)
    // opened for the batch, made first where teha: its number; or the
    // failure, named by the folder. One asked for again has the same
    // number, or the same failure.
    Tulemus<std::size_t> ava(const std::string& kaust, bool teha);
    // An open descriptor of the folder k, which holds until the next call
    // of fd or ava; a failure when it cannot be opened again, or is no
    // longer the folder it was.
    Tulemus<int> fd(std::size_t k);
    const std::string& tee(std::size_t k) const { return kaustad_[k].tee; }
    dev_t seade(std::size_t k) const { return kaustad_[k].dev; }
    // A name for a temporary file of the batch in the folder k, to become
    // the file nimi: one not given before.
    std::string ajutine(std::size_t k, const std::string& nimi);
    // Whether the file of a folder k, replacing one of the mode and owner
    // st, must be given them: a new file has 0666 less the umask, the
    // run's user, and the folder's group where it is set-group-id.
    bool moodTeisiti(std::size_t k, const struct stat& st) const;
    bool omanikTeisiti(std::size_t k, const struct stat& st) const;

    // Whether a signal that ends a process has come, and waits.
    bool katkestatud() const;
    // Every file is in place: the signals wait until the exit.
    void paigas() { paigas_ = true; }
    // Where the warnings of the batch's folders go.
    Teated& teated() { return t_; }

    // Whether to go on removing what the batch made: always, but after a
    // signal, from the first time asked on, for kKoristus at most; what is
    // left then, the next run removes.
    bool koristada();
    static constexpr long kKoristus = 500;  // milliseconds

private:
    static constexpr std::size_t kAvatud = 32;  // folders open at most at a time

    struct Kaust {
        std::string tee;
        dev_t dev = 0;
        ino_t ino = 0;
        gid_t grupp = 0;     // a new file's
        bool acl = false;    // the folder gives new files a mode of its own
        std::string marker;  // the batch's marker's name in it, once made
        std::string id;      // the batch's, in the names of its files
        int fd = -1;         // while open
        std::optional<Viga> viga;
    };
    // A marker file, of which the other folders of its file system hold
    // links, locked while the batch lasts.
    struct Marker {
        dev_t dev;
        std::string tee;  // its path, to link
        std::string id;
        int fd;
    };
    Tulemus<int> avaKaust(std::size_t k);
    Tulemus<> pane(std::size_t k, int fd);
    void sulgeVanim();

    Teated& t_;
    std::vector<Kaust> kaustad_;
    std::map<std::string, std::size_t> numbrid_;  // by the folder's path
    std::vector<Marker> markerid_;
    std::deque<std::size_t> avatud_;  // the folders open, the first opened first
    mode_t mood_;                     // a new file's
    uid_t kasutaja_;
    gid_t grupp_;
    unsigned long long loendur_ = 0;  // of the temporary files' names
    long long koristusLopp_ = 0;      // on the monotonic clock, once a signal has come
    sigset_t oota_{}, enne_{};
    bool blokis_ = false;
    bool paigas_ = false;
};

// Many files replaced together, each as kirjutaAsemele replaces one: whole
// or not at all, its mode, owner and links kept, nothing left beside it.
// Their bytes go to temporary files in folders that kaustad holds, made,
// written and closed relative to the folder's descriptor, reach the disk
// together, by one syncfs for each file system rather than a flush of each
// file, and only then are renamed over the files; the renames are flushed
// once after, a folder alone by its own flush, many folders of a file
// system by one of it. A Kogum that ends before it is in place, or whose
// placing a signal
// cuts short, leaves every file not in place as it was, and its temporary
// file removed (after a signal, as long as Kaustad::kKoristus allows).
class Kogum {
public:
    // omaFail: of a file that a link leads to, the file of the run's own it
    // is, which is not written (a list's files are resolved before).
    Kogum(Kaustad& kaustad, std::function<std::optional<std::string>(const Tee&)> omaFail = {})
        : kaustad_(kaustad), omaFail_(std::move(omaFail)) {}
    Kogum(const Kogum&) = delete;
    Kogum& operator=(const Kogum&) = delete;
    ~Kogum();

    // The bytes tekst to replace the file nimi in the folder kaust (a
    // number of Kaustad::ava), tee as messages name it: a failure, which
    // leaves the file as it was, when it cannot be written.
    Tulemus<> lisa(std::size_t kaust, const std::string& nimi, const std::string& tee, std::string_view tekst);

    // What placing the files came to: how many are in place, and the
    // failure of each that is not, or one for all when the disk could not
    // take their bytes.
    struct Paigutus {
        std::size_t paigas = 0;
        std::vector<Viga> vead;
    };
    // Every file added in its place, unless a signal cuts it short.
    Paigutus paigalda();
    std::size_t suurus() const { return failid_.size(); }

private:
    struct Fail {
        std::size_t kaust;
        std::string nimi, ajutine, tee;  // in the folder, the temporary file's name there, and as given
    };
    Tulemus<> kirjuta(std::size_t k, const std::string& nimi, const std::string& tee, std::string_view tekst,
                      const struct stat* vana);
    bool nimeta(const std::vector<std::size_t>& jarjekord, Paigutus& p);
    bool nimetaKoos(int fd, const std::vector<std::size_t>& jarjekord, std::size_t algus, std::vector<int>& vead);

    Kaustad& kaustad_;
    std::function<std::optional<std::string>(const Tee&)> omaFail_;
    std::vector<Fail> failid_;
    std::unordered_map<std::string, std::size_t> sihid_;  // each file's index, by its place "folder/name"
};
