// The folders a run of many files writes into (kogum.h), each opened for
// the run's batch, cleaned up after runs killed before, and marked as the
// batch's while it lasts.
#pragma once

#include <sys/stat.h>

#include <csignal>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "teated.h"
#include "viga.h"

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
