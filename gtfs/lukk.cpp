/*
 * Chooses the signals to hold back and takes a folder's flock with a deadline. ootaLukku turns the
 * wait set in the environment into a point on the monotonic clock; lukusta polls until then,
 * asking through tulnud between tries whether a signal has come. The caller must have blocked
 * those signals first, since only blocked ones stay pending.
 */
#include "lukk.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "keel.h"
#include "tekst.h"

sigset_t lopetavad() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig = 1; sig < NSIG; ++sig) {
        switch (sig) {
            case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL:    // a fault's
            case SIGKILL: case SIGSTOP:                              // none can wait
            case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:  // they pass
            case SIGTSTP: case SIGTTIN: case SIGTTOU:                // they stop
                continue;
            default:
                break;
        }
        struct sigaction sa;
        // The C library's own signals give none.
        if (::sigaction(sig, nullptr, &sa) != 0) continue;
        // sa_handler may be read only without SA_SIGINFO, as both handler fields can share
        // storage. A signal with a handler stays in the set.
        if ((sa.sa_flags & SA_SIGINFO) == 0 && sa.sa_handler == SIG_IGN) continue;
        sigaddset(&s, sig);
    }
    return s;
}

// Looking consumes nothing: the signal is still delivered once unblocked.
bool tulnud(const sigset_t& oota) {
    sigset_t tulnud;
    if (::sigpending(&tulnud) != 0) return false;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&tulnud, sig) == 1 && sigismember(&oota, sig) == 1) return true;
    }
    return false;
}

double lukuOotus() {
    const char* const s = std::getenv("BUSSIAEG_GTFS_LUKK");
    if (s == nullptr || *s == '\0') return 30;
    const double v = std::strtod(s, nullptr);
    // Text that is no number, or a negative one, gives 0: lukusta then tries without sleeping. The
    // cap keeps the nanoseconds, at most 1e15, within long long.
    return std::isfinite(v) && v > 0 ? std::min(v, 1e6) : 0;
}

std::string sekundeid(double s) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", s);
    return b;
}

unsigned long sekundeidN(double s) {
    return s == std::floor(s) ? static_cast<unsigned long>(s) : 2;
}

long long monotoonne() {
    timespec n{};
    ::clock_gettime(CLOCK_MONOTONIC, &n);
    return static_cast<long long>(n.tv_sec) * 1000000000LL + n.tv_nsec;
}

Ootus lukusta(int fd, long long lopp, long long vahe, const std::function<bool()>& katkestatud) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Ootus::voetud;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Ootus::viga;
        if (katkestatud()) return Ootus::katkestatud;
        const long long jaanud = lopp - monotoonne();
        if (jaanud <= 0) return Ootus::hoitud;
        // With 50 ms left and a vahe of 20 ms, the sleeps are about 20, 20 and 10 ms. One cut
        // short only brings the next try forward.
        const long long n = std::min(jaanud, vahe);
        const timespec v{static_cast<time_t>(n / 1000000000LL), static_cast<long>(n % 1000000000LL)};
        ::nanosleep(&v, nullptr);
    }
}

Ootus ootaLukku(int fd, const std::string& nimi, Teated& t, const sigset_t* oota) {
    const long long lopp = monotoonne() + static_cast<long long>(lukuOotus() * 1e9);
    const Ootus o = lukusta(fd, lopp, 20LL * 1000 * 1000, [&] { return oota != nullptr && tulnud(*oota); });
    if (o != Ootus::viga) return o;
    t.hoiatus(nimi + ": " + tolgi("kausta ei saa lukustada: {1}; kaks samal ajal kirjutavat käivitust võivad "
                                  "teineteist segada",
                                  susteemiPohjus(errno)));
    // The run goes on without the lock, so callers never see viga.
    return Ootus::voetud;
}

int avaKirjutamiseks(const std::string& nimi) {
    int fd;
    do {
        // A directory opens only for reading, which is enough for flock.
        fd = ::open(nimi.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
