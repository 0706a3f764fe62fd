// What a run that writes files waits for, and what waits for it: the
// signals that end a process as it is set up, held back while a file is
// half made, and the lock of a folder, waited for as long as a run may.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "teated.h"

// The signals that end a process as it is set up, and can be made to wait
// (asendus.h): those whose default is to end it and that it does not
// ignore, but for those a fault of the process itself raises.
sigset_t lopetavad();

// Whether one of the signals oota, held back, has come.
bool tulnud(const sigset_t& oota);

// Nanoseconds on the monotonic clock, which no one sets.
long long monotoonne();

// How long a run waits for the lock of a folder, in seconds, a fraction
// too: a run holds it only while it cleans up and makes its temporary
// file, so what holds it longer is another program's, or a process that
// hangs.
double lukuOotus();

// The seconds as a message says them: "30", "0.5".
std::string sekundeid(double s);

// The count of those seconds that chooses the form of the word: a fraction
// is counted as many.
unsigned long sekundeidN(double s);

// What came of waiting for a lock.
enum class Ootus { voetud, hoitud, katkestatud, viga };

// Takes the lock of fd (flock), tried again every vahe nanoseconds, the
// last wait cut to what is left before lopp (monotoonne()): voetud;
// hoitud, when lopp came first; katkestatud, when katkestatud said so
// between the tries; or viga, errno flock's, when fd can take no lock.
Ootus lukusta(int fd, long long lopp, long long vahe, const std::function<bool()>& katkestatud);

// Takes the lock of the folder fd, named nimi, waiting lukuOotus() at most,
// to a fraction of a second:
// runs that write to it wait for each other while each cleans up and makes
// its temporary file, so that none sees another's as left behind. A folder
// that cannot be locked is warned of; the rest still holds. Whether the
// lock was taken (or cannot be), or is not given: another process held it
// lukuOotus() seconds, or one of the signals oota (if any) came meanwhile.
Ootus ootaLukku(int fd, const std::string& nimi, Teated& t, const sigset_t* oota);

// A folder opened to write in, or -1 with errno.
int avaKirjutamiseks(const std::string& nimi);
