// bussiaeg: minutes until the next bus leaves the stop.
//
// Reads the stop's timetable from ../../Sulvak11.txt (relative to the working
// directory), lists its departures, then answers typed clock times until
// standard input ends.
#include "dialoog.h"
#include "kanal.h"
#include "konsool.h"
#include "plaan.h"

int main() {
    suletudToruOnViga();
    kasutaKoodilehte();
    return jooks(kPlaan, fdLugeja(0), fdKirjutaja(1));
}
