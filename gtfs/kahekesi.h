// Work of many parts on two threads, handed over in order: the plans of
// thousands of stops made on the second CPU too, once the feed's reading
// ahead has let it go, while their files are written in the order of the
// list.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// What kahekesi's two threads share, and each one's part of the work.
template <typename T, typename Tee, typename Anna>
class Kahekesi {
public:
    Kahekesi(std::size_t n, std::size_t aken, Tee& tee, Anna& anna)
        : n_(n), aken_(aken == 0 ? 1 : aken), tee_(tee), anna_(anna), tehtud_(std::min(n, aken_)) {}

    // All of it, as kahekesi says.
    void kaivita() {
        std::thread teine = alustaTeine();
        std::unique_lock<std::mutex> l(lukk_);
        try {
            annaKoik(l);
        } catch (...) {
            if (!l.owns_lock()) l.lock();
            viga_ = std::current_exception();
        }
        lopp_ = true;
        muutus_.notify_all();
        l.unlock();
        if (teine.joinable()) teine.join();
        if (viga_) std::rethrow_exception(viga_);
    }

private:
    // Part i, while it waits: the parts begun and not handed over are
    // fewer than aken_.
    std::optional<T>& koht(std::size_t i) { return tehtud_[i % aken_]; }

    // Waits until ok(), with ootab set meanwhile.
    template <typename Ok>
    void ootaTeist(std::unique_lock<std::mutex>& l, bool& ootab, Ok ok) {
        while (!ok()) {
            ootab = true;
            muutus_.wait(l);
            ootab = false;
        }
    }

    // The next part to begin, once there is room for it; n_ when none is to be.
    std::size_t votaJargmine(std::unique_lock<std::mutex>& l) {
        ootaTeist(l, teineOotab_, [&] { return lopp_ || alustatud_ == n_ || alustatud_ < antud_ + aken_; });
        return lopp_ || alustatud_ == n_ ? n_ : alustatud_++;
    }

    // The second thread, when there is work for two and a thread to be had:
    // it takes no signal, and makes parts until none is to be begun or one
    // throws.
    std::thread alustaTeine() {
        if (n_ <= 1) return {};
        try {
            return std::thread([this] {
                sigset_t koik;
                sigfillset(&koik);
                pthread_sigmask(SIG_BLOCK, &koik, nullptr);
                teeTeisel();
            });
        } catch (const std::system_error&) {
            return {};  // no thread to be had: this one does it all
        }
    }

    void teeTeisel() {
        std::unique_lock<std::mutex> l(lukk_);
        for (std::size_t i; (i = votaJargmine(l)) != n_;) {
            l.unlock();
            std::optional<T> t;
            try {
                t.emplace(tee_(i));
            } catch (...) {
                l.lock();
                viga_ = std::current_exception();
                lopp_ = true;
                muutus_.notify_all();
                return;
            }
            l.lock();
            koht(i) = std::move(t);
            if (seeOotab_) muutus_.notify_all();
        }
    }

    // This thread hands over each part as soon as it is made, and makes
    // the next itself while the one to hand over is not.
    void annaKoik(std::unique_lock<std::mutex>& l) {
        while (antud_ < n_ && !lopp_) {
            if (koht(antud_)) {
                T t = std::move(*koht(antud_));
                koht(antud_).reset();
                l.unlock();
                const bool edasi = anna_(antud_, std::move(t));
                l.lock();
                ++antud_;
                lopp_ = !edasi;
                if (teineOotab_) muutus_.notify_all();
            } else if (alustatud_ < n_ && alustatud_ < antud_ + aken_) {
                const std::size_t i = alustatud_++;
                l.unlock();
                T t = tee_(i);
                l.lock();
                koht(i).emplace(std::move(t));
            } else {
                ootaTeist(l, seeOotab_, [&] { return lopp_ || koht(antud_).has_value(); });
            }
        }
    }

    const std::size_t n_;
    const std::size_t aken_;
    Tee& tee_;
    Anna& anna_;
    std::mutex lukk_;
    std::condition_variable muutus_;
    std::vector<std::optional<T>> tehtud_;  // part i at i % aken_
    std::size_t alustatud_ = 0;  // parts begun
    std::size_t antud_ = 0;      // parts handed over
    bool lopp_ = false;          // anna said to stop, or a part threw
    std::exception_ptr viga_;
    // Who waits for the other, to be woken: a wake for nobody costs a
    // system call, thousands of them.
    bool teineOotab_ = false, seeOotab_ = false;
};

// Makes the parts 0, 1, ..., n - 1 by tee(i), which returns a T, on this
// thread and one more, each part once and in no promised order, and hands
// each to anna(i, T&&) on this thread, in the order of i, as soon as it
// and those before it are made. At most aken parts (one at least) are
// made and wait to be handed over, or are being made; a part is begun only
// when there is room for it. Once anna returns false, no part is begun and
// none more is handed over. tee must be safe to call on two threads at
// once for different parts; what it throws is thrown here, once the other
// thread has ended. Without a second thread (one part, or none to be had)
// all is done on this one, in order. The other thread takes no signal:
// they are this one's.
template <typename T, typename Tee, typename Anna>
void kahekesi(std::size_t n, std::size_t aken, Tee tee, Anna anna) {
    Kahekesi<T, Tee, Anna>(n, aken, tee, anna).kaivita();
}
