#include "kanal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>  // before <sys/stat.h>, whose mingw-w64 copy uses memset

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

// The C runtime counts in int; a larger request is served in parts.
constexpr std::size_t kKorraga = INT_MAX;

std::ptrdiff_t loeKord(int fd, char* buf, std::size_t n) {
    return _read(fd, buf, static_cast<unsigned>(std::min(n, kKorraga)));
}

std::ptrdiff_t kirjutaKord(int fd, const char* p, std::size_t n) {
    return _write(fd, p, static_cast<unsigned>(std::min(n, kKorraga)));
}

// Windows has neither interrupted calls nor non-blocking descriptors in its C
// runtime: every failure is final.
bool proovida(int, short) {
    return false;
}

constexpr short kLoetav = 0;
constexpr short kKirjutatav = 0;

#else

constexpr std::size_t kKorraga = SSIZE_MAX;

std::ptrdiff_t loeKord(int fd, char* buf, std::size_t n) {
    return ::read(fd, buf, std::min(n, kKorraga));
}

std::ptrdiff_t kirjutaKord(int fd, const char* p, std::size_t n) {
    return ::write(fd, p, std::min(n, kKorraga));
}

// Whether a call that failed with errno is worth making again: after an
// interruption at once, and on a non-blocking descriptor once it is ready.
bool proovida(int fd, short valmis) {
    if (errno == EINTR) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, valmis, 0};
    for (;;) {
        // Readiness includes hang-up and error, which the next call reports.
        if (::poll(&p, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

constexpr short kLoetav = POLLIN;
constexpr short kKirjutatav = POLLOUT;

#endif

}  // namespace

Lugeja fdLugeja(int fd) {
    return [fd](char* buf, std::size_t n) -> std::ptrdiff_t {
        for (;;) {
            const std::ptrdiff_t r = loeKord(fd, buf, n);
            if (r >= 0) return r;
            if (!proovida(fd, kLoetav)) return -1;
        }
    };
}

Kirjutaja fdKirjutaja(int fd) {
    return [fd](std::string_view s) {
        while (!s.empty()) {
            const std::ptrdiff_t r = kirjutaKord(fd, s.data(), s.size());
            if (r > 0) {
                // Windows text mode may count the CRs it added.
                s.remove_prefix(std::min(static_cast<std::size_t>(r), s.size()));
            } else if (r == 0 || !proovida(fd, kKirjutatav)) {
                // A write that makes no progress would make none again.
                return false;
            }
        }
        return true;
    };
}

Lugeja tekstiLugeja(std::string_view baidid, std::size_t plokk) {
    return [baidid, plokk](char* buf, std::size_t n) mutable -> std::ptrdiff_t {
        const std::size_t k = std::min({n, plokk, baidid.size()});
        baidid.copy(buf, k);
        baidid.remove_prefix(k);
        return static_cast<std::ptrdiff_t>(k);
    };
}

Lugeja katkevLugeja(std::string_view baidid) {
    return [lugeja = tekstiLugeja(baidid)](char* buf, std::size_t n) -> std::ptrdiff_t {
        const std::ptrdiff_t k = lugeja(buf, n);
        return k > 0 ? k : -1;
    };
}

Kirjutaja tekstiKirjutaja(std::string& tekst) {
    return [&tekst](std::string_view s) {
        tekst.append(s);
        return true;
    };
}

#ifdef _WIN32

void suletudToruOnViga() {}

int ava(const char* path) {
    const int fd = _open(path, _O_RDONLY | _O_TEXT);
    if (fd < 0) {
        // Windows refuses a folder as access denied: say what it is.
        const int e = errno;
        struct _stat64 st;
        errno = _stat64(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR ? EISDIR : e;
        return -1;
    }
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

void sulge(int fd) {
    _close(fd);
}

#else

void suletudToruOnViga() {
    ::signal(SIGPIPE, SIG_IGN);
}

int ava(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    const bool seis = ::fstat(fd, &st) == 0;
    if (!seis || S_ISDIR(st.st_mode)) {
        const int e = seis ? EISDIR : errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

void sulge(int fd) {
    ::close(fd);
}

#endif
