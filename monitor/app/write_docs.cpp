// Writes the files generated from the flag table at build time: the example settings file and
// the man page (its OPTIONS section filled in), so neither can fall behind the flags.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "config_file.h"
#include "options.h"

namespace {

// Text as troff shows it literally.
std::string Roff(const std::string& text)
{
    // Backslashes become \e and hyphens become \-, so "--port" prints as "\-\-port" with real
    // minus signs; every other character passes unchanged.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line starting with a period or an apostrophe would be read by troff as a request, so the
    // zero-width \& goes in front.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// Builds one tagged paragraph per accepted flag, in table order.
std::string ManOptions()
{
    std::string text;
    for (const kestrin::FlagSpec& f : kestrin::AcceptedFlags()) {
        text += ".TP\n.B " + Roff(f.name);
        switch (f.kind) {
        case kestrin::ArgKind::Switch: break;
        case kestrin::ArgKind::OptionalValue: text += std::string(" \\fR[\\fI") + Roff(f.valueName) + "\\fR]"; break;
        default: text += std::string(" \\fI") + Roff(f.valueName) + "\\fR"; break;
        }
        text += "\n" + Roff(f.help) + ".";
        if (f.commandLineOnly)
            text += " Command line only.";
        else
            text += std::string(" Settings key \\fB") + Roff(f.name + 2) + "\\fR.";
        text += "\n";
    }
    return text;
}

bool Write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text first, so a failure while writing the last bytes is still
    // reported.
    out.close();
    if (!out) {
        std::cerr << "kestrin_write_docs: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "config" && argc == 3)
        return Write(argv[2], kestrin::ExampleConfig()) ? 0 : 1;
    if (mode == "man" && argc == 4) {
        std::ifstream in(argv[2], std::ios::binary);
        std::stringstream page;
        page << in.rdbuf();
        std::string text = page.str();
        const std::string marker = "%%OPTIONS%%\n";
        const size_t at = text.find(marker);
        // The failed state of in also catches a template that could not be opened.
        if (!in || at == std::string::npos) {
            std::cerr << "kestrin_write_docs: " << argv[2] << " has no %%OPTIONS%% line\n";
            return 1;
        }
        // Only the first marker, together with its newline, is replaced.
        text.replace(at, marker.size(), ManOptions());
        return Write(argv[3], text) ? 0 : 1;
    }
    // Any other mode or argument count ends here with status 2, while a failed write or template
    // gives 1.
    std::cerr << "usage: kestrin_write_docs config OUT | man TEMPLATE OUT\n";
    return 2;
}
