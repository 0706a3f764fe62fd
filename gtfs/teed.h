// The identity of paths: which file a path names, however it is spelt,
// whichever links it goes through, and whether or not the file, or folders
// on its way, are there yet. A path is resolved as the system resolves it
// to write a file there: each link followed, the last name's too, and ".."
// from where a link led; what is not there yet, as it will be made. So
// "a/../x.txt", "./x.txt", a link to x.txt (dangling or not) and x.txt
// through a link to its folder all name x.txt, the one file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// A path resolved.
struct Tee {
    std::string kaust;  // the file's folder as it is opened, kaustaOsa's form, links resolved
    std::string nimi;   // the file's name in it; empty when the path names a folder
    // Where resolving stopped short, other than at a name not there yet:
    // the errno (ELOOP, EACCES, ENOTDIR), which writing there meets; 0.
    int viga = 0;

    // What says which file it is: the deepest folder on the way that is
    // there, and the names below it, the file's own the last.
    dev_t dev = 0;
    ino_t ino = 0;
    std::string alla;
    // The file itself, when it is there: a second hard link is one file too.
    std::optional<std::pair<dev_t, ino_t>> fail;

    // The folder that is there, and the names below it: equal for one file.
    std::tuple<dev_t, ino_t, const std::string&> voti() const { return {dev, ino, alla}; }
    // Whether the file's folder is there, nothing of it to be made; of a
    // path that names a folder, whether that folder is there.
    bool kaustOn() const { return nimi.empty() ? alla.empty() : alla.find('/') == std::string::npos; }
};

// The path tee resolved, as the contract above says. Never a failure: what
// cannot be resolved is taken by its names, as writing will meet it.
Tee lahenda(const std::string& tee);

// Whether a and b name one file.
bool sama(const Tee& a, const Tee& b);

// Whether the file of a lies in the folder k (resolved from a folder's
// path), directly.
bool kaustas(const Tee& a, const Tee& k);

// Files no timetable may take the place of, each resolved once: by their
// paths, or as the names of a folder that a rule takes.
class Kaitstud {
public:
    // The file at tee.
    void lisa(const std::string& tee) { omad_.push_back({tee, lahenda(tee), {}}); }
    // Every file of the folder kaust (kaustaOsa's form) whose name sobib
    // takes.
    void lisa(const std::string& kaust, std::function<bool(std::string_view)> sobib) {
        omad_.push_back({kaust, lahenda(kaust.empty() ? "./" : kaust), std::move(sobib)});
    }
    // The one of them that t names, as messages name it; or none.
    std::optional<std::string> kes(const Tee& t) const;
    // One of them by its path in the folder k (resolved from its path)
    // directly, whose name sobib takes; or none.
    std::optional<std::string> kaustas(const Tee& k, const std::function<bool(std::string_view)>& sobib) const;

private:
    struct Oma {
        std::string tee;  // as given
        Tee t;
        std::function<bool(std::string_view)> sobib;  // of a folder's, the names it holds
    };
    std::vector<Oma> omad_;
};
