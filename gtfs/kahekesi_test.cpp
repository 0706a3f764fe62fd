#include "kahekesi.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// What the parts saw: how often each was made, how many were begun, and
// the most begun and not yet handed over.
struct Loendur {
    explicit Loendur(std::size_t n) : kordi(n) {}
    std::vector<std::atomic<int>> kordi;
    std::atomic<std::size_t> alustatud{0}, antud{0}, enim{0};
    std::atomic<bool> teisel{false};  // a part was made on the other thread
    std::atomic<bool> signaalid{true};  // and it took no signal
    std::thread::id see = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable cv;

    std::size_t tee(std::size_t i) {
        const std::size_t ootel = ++alustatud - antud;
        for (std::size_t e = enim; ootel > e && !enim.compare_exchange_weak(e, ootel);) {
        }
        ++kordi[i];
        if (std::this_thread::get_id() != see) {
            sigset_t s;
            pthread_sigmask(SIG_BLOCK, nullptr, &s);
            if (sigismember(&s, SIGTERM) != 1 || sigismember(&s, SIGINT) != 1) signaalid = false;
            teisel = true;
        }
        volatile std::size_t x = i;  // some work, of varying length
        for (std::size_t k = 0; k < i % 7 * 100; ++k) x = x * 3 + k;
        const std::lock_guard<std::mutex> l(m);
        cv.notify_all();
        return i * 7;
    }
    // Waits, as a slow hand over does, until ok() holds; false when it
    // does not within a minute.
    template <typename F>
    bool oota(F ok) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::minutes(1), ok);
    }
};

TEST(Kahekesi, EachPartOnceHandedOverInOrder) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
        for (const std::size_t aken : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            Loendur l(n);
            std::size_t jargmine = 0;
            kahekesi<std::size_t>(
                n, aken, [&](std::size_t i) { return l.tee(i); },
                [&](std::size_t i, std::size_t&& t) {
                    EXPECT_EQ(i, jargmine++);
                    EXPECT_EQ(t, i * 7);
                    ++l.antud;
                    return true;
                });
            EXPECT_EQ(jargmine, n) << n << " " << aken;
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(l.kordi[i], 1) << i;
            EXPECT_LE(l.enim, std::max<std::size_t>(aken, 1)) << n << " " << aken;
        }
    }
}

TEST(Kahekesi, AtMostAkenWaitOnTheOtherThreadWhichTakesNoSignal) {
    // The hand over of the first part waits until the other thread has made
    // parts up to its bound, and a while more: it begins no part past it.
    constexpr std::size_t kAken = 4;
    Loendur l(100);
    kahekesi<std::size_t>(
        100, kAken, [&](std::size_t i) { return l.tee(i); },
        [&](std::size_t i, std::size_t&&) {
            if (i == 0) {
                EXPECT_TRUE(l.oota([&] { return l.alustatud >= kAken && l.teisel; }));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(l.alustatud, kAken);
            }
            ++l.antud;
            return true;
        });
    EXPECT_EQ(l.enim, kAken);
    EXPECT_TRUE(l.teisel);
    EXPECT_TRUE(l.signaalid);
}

TEST(Kahekesi, StopsWhenAnnaSaysAndThrowsWhatAPartThrew) {
    Loendur l(1000);
    std::size_t antud = 0;
    kahekesi<std::size_t>(
        1000, 8, [&](std::size_t i) { return l.tee(i); },
        [&](std::size_t i, std::size_t&&) {
            ++antud;
            ++l.antud;
            return i < 10;
        });
    EXPECT_EQ(antud, 11u);
    EXPECT_LE(l.alustatud, 11u + 8u);
    for (const std::size_t vigane : {std::size_t{0}, std::size_t{5}, std::size_t{999}}) {
        antud = 0;
        EXPECT_THROW(kahekesi<std::size_t>(
                         1000, 8,
                         [&](std::size_t i) -> std::size_t {
                             if (i == vigane) throw std::runtime_error("osa");
                             return i;
                         },
                         [&](std::size_t, std::size_t&&) { return ++antud, true; }),
                     std::runtime_error);
        EXPECT_LE(antud, vigane);
    }
}

}  // namespace
