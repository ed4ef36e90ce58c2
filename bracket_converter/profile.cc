/*
 * Gives the shared frame what sets this converter apart: its record loops and the texts for its
 * usage, banners, help and version.
 */
#include "bracket_conversion.h"

namespace flombic {

// Designated initializers must follow the members' declaration order. The hex escape in the end
// banner stops at the bracket, which is no hex digit.
const converter::ConverterProfile PROFILE = {
    .usage_text = " usage: FLOMBIC infile-name outfile-name \n",
    .start_banner = "FLOMBIC (Ver0.2)  start\n\n",
    .end_banner = "\nFLOMBIC  end                         \x1B[>5l\n",
    .record_loops = RECORD_LOOPS,
    .help_text =
        "Usage: flombic infile outfile\n"
        "       flombic --help | --version\n"
        "Converts the DOS text file infile into outfile: each line's first field on\n"
        "a line of its own, then its second field in brackets and the rest; a first\n"
        "field holding + is a phrase, its pluses become spaces and [+] leads the rest.\n"
        "Every message and convention: man flombic (on Windows, README.txt).\n",
    .version_name = "FLOMBIC (Ver0.2)",
};

}  // namespace flombic
