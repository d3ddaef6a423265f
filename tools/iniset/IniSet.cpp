// iniset: writes one key of an INI file the way the programs do (common/IniFile),
// so that scripts can change a setting without touching any other line.
//
//   iniset FILE SECTION KEY VALUE
//
// Exits 0 when the value is on disk, 1 with a line on stderr otherwise.
#include "IniFile.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: iniset FILE SECTION KEY VALUE\n";
        return 1;
    }
    try {
        tessaro::IniFile(argv[1]).writeString(argv[2], argv[3], argv[4]);
    } catch (const std::exception& error) {
        std::cerr << "iniset: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
