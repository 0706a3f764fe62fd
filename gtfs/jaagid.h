// The names a run gives the files it makes beside those it writes, and the
// removal of what a run that ended by SIGKILL left of them. A temporary
// file is ".NAME.bussiaeg-gtfs-XXXXXX.uus", NAME cut short where the whole
// would pass the longest name a folder takes: a name no other program
// makes, and one the keeper would not. Of a batch of files (kaustad.h),
// the folder's marker is ".bussiaeg-gtfs-IIIIII.kogum", which the batch
// keeps locked while it lasts, and each temporary file
// ".NAME.bussiaeg-gtfs-kogum-IIIIII-XXXXXX.uus": of another form than a
// single file's, so that a run cleaning up after one file never takes it
// for its leftover, and one whose batch's marker no process holds is left
// over.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

constexpr std::string_view kKeskel = ".bussiaeg-gtfs-";
constexpr std::string_view kLopp = ".uus";
constexpr std::size_t kJuhuslik = 6;  // the X's of mkostemps

// What the temporary files of the file nimi begin with.
std::string ajutiseAlgus(const std::string& nimi);

// What the temporary files of the file nimi in a batch of the id begin with.
std::string kogumiAlgus(const std::string& nimi, std::string_view id);

// The marker's name of a batch of the id.
std::string markeriNimi(std::string_view id);

// Six letters and digits of n, as the X's of mkostemps are.
std::string kuus(unsigned long long n);

// Removes the temporary files of runs to the file nimi of the folder kaust
// that ended by SIGKILL: those that are regular, of one link, and locked by
// no process.
void koristaJargi(int kaust, const std::string& nimi);

// Removes what runs that ended by SIGKILL left in the folder, of any file:
// the temporary files of single files that no process holds, and the
// markers and temporary files of batches whose marker no process holds;
// only regular files, and of the temporary files only those of one link
// (a marker's other links are its batch's own). False when one of the
// signals oota (if any) came first.
bool koristaKaust(int kaust, const sigset_t* oota);
