// How the importer's steps end: each gives what it made, or the one failure
// that ends the run, saying where and why. The command line's main maps a
// failure to the exit status; nothing below it knows of statuses.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// What kind of failure it is.
enum class Rike {
    vastuseta,  // the feed has no answer to the question: no such stop, several, a date or a route it lacks
    vigane,     // the feed, the command line or the output failed
};

struct Viga {
    Rike liik = Rike::vigane;
    std::string mis;                // where: a file of the feed, an argument, the output
    long rida = 0;                  // the line of mis at fault; 0 for the whole of it
    std::string pohjus;             // why
    std::vector<std::string> lisa;  // lines that follow the message: candidates, suggestions
};

inline Viga vigane(std::string mis, std::string pohjus, long rida = 0) {
    return {Rike::vigane, std::move(mis), rida, std::move(pohjus), {}};
}

inline Viga vastuseta(std::string mis, std::string pohjus) {
    return {Rike::vastuseta, std::move(mis), 0, std::move(pohjus), {}};
}

// What a step made, or its failure. Tulemus<> is a step that makes nothing
// but may fail; return korras from it.
template <typename T = std::monostate>
class [[nodiscard]] Tulemus {
public:
    Tulemus(T v) : v_(std::move(v)) {}
    Tulemus(Viga v) : viga_(std::move(v)) {}

    explicit operator bool() const { return v_.has_value(); }
    T& operator*() { return *v_; }
    const T& operator*() const { return *v_; }
    T* operator->() { return &*v_; }
    const T* operator->() const { return &*v_; }
    // The failure; only for a Tulemus that holds none of T.
    Viga& viga() { return viga_; }
    const Viga& viga() const { return viga_; }

private:
    std::optional<T> v_;
    Viga viga_;
};

inline constexpr std::monostate korras{};
