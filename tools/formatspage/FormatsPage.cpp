// formatspage: writes stitchr's manual page from its template, with the
// output formats of OutputFormats() where the template says:
//   a line "@OUTPUT_FORMATS@"    one .TP entry a format: its suffixes, what it makes
//   "@MAP_FILE_SUFFIXES@"        the map files' suffixes, as the synopsis shows them
//
//   formatspage TEMPLATE PAGE
//
// Exits 0 when the page is written, 1 with a line on stderr otherwise.
#include "OutputFormats.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace tessaro::tools {

std::string Entries()
{
    std::string entries;
    for (const OutputFormat& format : OutputFormats()) {
        entries += ".TP\n.IR";
        for (std::size_t i = 0; i < format.suffixes.size(); ++i)
            entries += (i == 0 ? " " : " \" or \" ") + format.suffixes[i];
        if (format.bands()) entries += " \" (or none of these)\"";
        entries += "\n" + std::string(format.makes) + ".\n";
    }
    return entries;
}

std::string MapFileSuffixes()
{
    std::string suffixes;
    for (const OutputFormat& format : OutputFormats())
        if (!format.bands())
            for (const std::string& suffix : format.suffixes)
                suffixes += (suffixes.empty() ? "" : "\\fR|\\fP") + suffix;
    return suffixes;
}

void ReplaceAll(std::string& text, const std::string& token, const std::string& by)
{
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
        text.replace(at, token.size(), by);
}

} // namespace tessaro::tools

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: formatspage TEMPLATE PAGE\n";
        return 1;
    }
    std::ifstream in(argv[1]);
    std::stringstream page;
    page << in.rdbuf();
    if (!in) {
        std::cerr << "formatspage: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string text = page.str();
    tessaro::tools::ReplaceAll(text, "@OUTPUT_FORMATS@\n", tessaro::tools::Entries());
    tessaro::tools::ReplaceAll(text, "@MAP_FILE_SUFFIXES@", tessaro::tools::MapFileSuffixes());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "formatspage: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
