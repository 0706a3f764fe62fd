// The console's code page on Windows, the program's home. A console starts in
// its OEM code page (775 on an Estonian system, 850 or 437 elsewhere), where
// the byte 0xE4 is not the letter a with two dots that the texts mean by it.
#pragma once

// When standard output is a console, sets its output code page to 1257 (the
// Baltic one, which the texts are written in) until the program ends, and
// then gives back the one it found, however the program ends: by returning,
// by Ctrl-C or Ctrl-Break, or with its window closed. Output to a file or a
// pipe is left alone, and the bytes written are the same either way. Does
// nothing elsewhere than on Windows.
void kasutaKoodilehte();
