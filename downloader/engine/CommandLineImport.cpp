/*
 * Imports one tile source from a source document into the options file, for the command line. The
 * document is loaded and read, and a layer is picked by name. Its fields are checked for control
 * characters and for a usable template, and only then is the options file's tile source rewritten.
 * Every failure, including any std::exception thrown on the way, becomes one "tessaro: ..." line
 * on the error stream and status 1; success prints the template on the output stream and returns
 * 0.
 */
#include "CommandLineImport.h"

#include "ControlCharacters.h"
#include "Settings.h"
#include "SourceImport.h"

#include <exception>

namespace tessaro {

namespace {

// Joins the source names with ", " for the error texts: sources "A" and "B" give "A, B", and a
// document with no sources gives an empty string.
std::string Names(const SourceDocument& document)
{
    std::string names;
    for (const ImportedSource& source : document.sources)
        names += (names.empty() ? "" : ", ") + source.name;
    return names;
}

// Why the fields of a source cannot go into the options file: a line break
// would add a key of its own, a template with a problem would fetch nothing.
std::string ProblemOfFields(const ImportedSource& source)
{
    // The four fields are checked in this order and the first problem is returned, so a line break
    // in the template is reported before its placeholders are looked at.
    for (const auto& [label, value] : {std::pair<const char*, const std::string&>{"URL template", source.urlTemplate},
                                       {"Sub-domains", source.subdomains},
                                       {"User-Agent", source.userAgent},
                                       {"Referer", source.referer}}) {
        const std::string problem = ControlCharacterProblem(label, value);
        if (!problem.empty()) return problem;
    }
    return TileUrlTemplate::problemWith(source.urlTemplate, source.subdomains);
}

} // namespace

int ImportSourceFromCommandLine(const std::string& location, const std::string& layer, const std::string& optionsFile,
                                std::ostream& out, std::ostream& err)
{
    try {
        const SourceDocument document = ReadSourceDocument(LoadSourceDocument(location), location);
        const ImportedSource* source = FindSource(document, layer);
        // No match and no layer named means the document needs a --layer choice, so the names it
        // offers are listed.
        if (!source && layer.empty()) {
            err << "tessaro: " << location << " holds several layers; choose one with --layer: " << Names(document)
                << "\n";
            return 1;
        }
        if (!source) {
            // A named layer that the document lists as unsupported is refused with its own reason,
            // not with the list of layers.
            for (const UnsupportedLayer& unsupported : document.unsupported)
                if (unsupported.name == layer) {
                    err << "tessaro: the layer " << layer << " cannot be imported: " << unsupported.reason << "\n";
                    return 1;
                }
            err << "tessaro: " << location << " holds no layer " << layer << "; it holds: " << Names(document) << "\n";
            return 1;
        }
        const std::string problem = ProblemOfFields(*source);
        if (!problem.empty()) {
            err << "tessaro: " << source->urlTemplate << ": " << problem << "\n";
            return 1;
        }
        EnsureOptionsFolder(optionsFile);
        // The saved tile source is read and passed with the import to WithImported, and the result
        // is written back.
        WriteTileSource(optionsFile, WithImported(ReadTileSource(optionsFile), *source));
        out << source->urlTemplate << "\n";
        return 0;
    } catch (const std::exception& failure) {
        err << "tessaro: " << failure.what() << "\n";
        return 1;
    }
}

} // namespace tessaro
