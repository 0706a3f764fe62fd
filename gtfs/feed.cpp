#include "feed.h"

#include <zip.h>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder whose files the feed is: the zip's root, or the one folder
// that holds stop_times.txt, outside the __MACOSX/ that archivers add.
std::optional<std::string> leiaKaust(zip* z) {
    const zip_int64_t n = zip_get_num_entries(z, 0);
    std::vector<std::string> kaustad;
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* const c = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (c == nullptr) continue;
        const std::string_view nimi(c);
        if (nimi == "stop_times.txt") return std::string();
        const size_t kaldkriips = nimi.find('/');
        if (kaldkriips == std::string_view::npos || nimi.substr(kaldkriips + 1) != "stop_times.txt") continue;
        if (nimi.substr(0, kaldkriips) == "__MACOSX") continue;
        kaustad.emplace_back(nimi.substr(0, kaldkriips + 1));
    }
    if (kaustad.size() == 1) return kaustad.front();
    return std::nullopt;
}

std::string zipiViga(int kood) {
    switch (kood) {
        case ZIP_ER_NOZIP:
            return "ei ole zip-fail";
        case ZIP_ER_INCONS:
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_CRC:
            return "vigane zip-fail";
        case ZIP_ER_MEMORY:
            return u8"m\u00e4lu ei j\u00e4tku";
        default:
            return "ei saa lugeda";
    }
}

}  // namespace

Feed::~Feed() {
    if (arhiiv != nullptr) zip_discard(arhiiv);
}

std::unique_ptr<Feed> avaFeed(const std::string& tee, std::string& viga) {
    auto f = std::make_unique<Feed>();
    f->tee = tee;
    struct stat st;
    if (::stat(tee.c_str(), &st) != 0) {
        viga = errno == ENOENT ? "sellist faili ega kausta ei ole" : "ei saa lugeda";
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) return f;
    int kood = 0;
    f->arhiiv = zip_open(tee.c_str(), ZIP_RDONLY, &kood);
    if (f->arhiiv == nullptr) {
        viga = zipiViga(kood);
        return nullptr;
    }
    const auto kaust = leiaKaust(f->arhiiv);
    if (!kaust) {
        viga = u8"zip-failis ei ole stop_times.txt-i juurel ega \u00fches kaustas";
        return nullptr;
    }
    f->kaust = *kaust;
    return f;
}

std::optional<Lugeja> avaFail(const Feed& f, std::string_view nimi, std::string& viga) {
    viga.clear();
    if (f.arhiiv == nullptr) {
        const std::string tee = f.tee + "/" + std::string(nimi);
        int fd;
        do {
            fd = ::open(tee.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno != ENOENT) viga = "ei saa avada";
            return std::nullopt;
        }
        const std::shared_ptr<int> lahti(new int(fd), [](int* p) {
            ::close(*p);
            delete p;
        });
        return Lugeja([lahti, loe = fdLugeja(fd)](char* buf, size_t n) { return loe(buf, n); });
    }
    const std::string sees = f.kaust + std::string(nimi);
    zip_file_t* const z = zip_fopen(f.arhiiv, sees.c_str(), 0);
    if (z == nullptr) {
        const int kood = zip_error_code_zip(zip_get_error(f.arhiiv));
        if (kood != ZIP_ER_NOENT) viga = zipiViga(kood);
        return std::nullopt;
    }
    const std::shared_ptr<zip_file_t> lahti(z, [](zip_file_t* p) { zip_fclose(p); });
    return Lugeja([lahti](char* buf, size_t n) -> std::ptrdiff_t {
        const zip_int64_t r = zip_fread(lahti.get(), buf, n);
        return r < 0 ? -1 : static_cast<std::ptrdiff_t>(r);
    });
}

std::string failiNimi(const Feed& f, std::string_view nimi) {
    return f.tee + "/" + f.kaust + std::string(nimi);
}
