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
    if (aken == 0) aken = 1;
    std::mutex lukk;
    std::condition_variable muutus;
    // Part i, while it waits, at i % aken: the parts begun and not handed
    // over are fewer.
    std::vector<std::optional<T>> tehtud(std::min(n, aken));
    const auto koht = [&](std::size_t i) -> std::optional<T>& { return tehtud[i % aken]; };
    std::size_t alustatud = 0;  // parts begun
    std::size_t antud = 0;      // parts handed over
    bool lopp = false;          // anna said to stop, or a part threw
    std::exception_ptr viga;
    // Who waits for the other, to be woken: a wake for nobody costs a
    // system call, thousands of them.
    bool teineOotab = false, seeOotab = false;
    const auto ootaTeist = [&](std::unique_lock<std::mutex>& l, bool& ootab, auto ok) {
        while (!ok()) {
            ootab = true;
            muutus.wait(l);
            ootab = false;
        }
    };
    // The next part to begin, once there is room for it; n when none is to be.
    const auto votaJargmine = [&](std::unique_lock<std::mutex>& l) {
        ootaTeist(l, teineOotab, [&] { return lopp || alustatud == n || alustatud < antud + aken; });
        return lopp || alustatud == n ? n : alustatud++;
    };
    std::thread teine;
    if (n > 1) {
        try {
            teine = std::thread([&] {
                sigset_t koik;
                sigfillset(&koik);
                pthread_sigmask(SIG_BLOCK, &koik, nullptr);
                std::unique_lock<std::mutex> l(lukk);
                for (std::size_t i; (i = votaJargmine(l)) != n;) {
                    l.unlock();
                    std::optional<T> t;
                    try {
                        t.emplace(tee(i));
                    } catch (...) {
                        l.lock();
                        viga = std::current_exception();
                        lopp = true;
                        muutus.notify_all();
                        return;
                    }
                    l.lock();
                    koht(i) = std::move(t);
                    if (seeOotab) muutus.notify_all();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: this one does it all.
        }
    }
    // This thread hands over each part as soon as it is made, and makes
    // the next itself while the one to hand over is not.
    std::unique_lock<std::mutex> l(lukk);
    try {
        while (antud < n && !lopp) {
            if (koht(antud)) {
                T t = std::move(*koht(antud));
                koht(antud).reset();
                l.unlock();
                const bool edasi = anna(antud, std::move(t));
                l.lock();
                ++antud;
                lopp = !edasi;
                if (teineOotab) muutus.notify_all();
            } else if (alustatud < n && alustatud < antud + aken) {
                const std::size_t i = alustatud++;
                l.unlock();
                T t = tee(i);
                l.lock();
                koht(i).emplace(std::move(t));
            } else {
                ootaTeist(l, seeOotab, [&] { return lopp || koht(antud).has_value(); });
            }
        }
    } catch (...) {
        if (!l.owns_lock()) l.lock();
        viga = std::current_exception();
    }
    lopp = true;
    muutus.notify_all();
    l.unlock();
    if (teine.joinable()) teine.join();
    if (viga) std::rethrow_exception(viga);
}
