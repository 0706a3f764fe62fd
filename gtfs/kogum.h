// Many files written into place together, in the folders a run holds
// (kaustad.h): whole or not at all, and durably, for a fraction of what a
// flush of each would cost.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kaustad.h"
#include "teed.h"
#include "viga.h"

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
