/*
 * Fills in the frame's profile for the marker conversion, pairing the texts of its command line
 * with the loops that convert its records, so that a run needs only PROFILE.
 */
#include "marker_conversion.h"

namespace molken {

// Designated initializers have to keep the order in which ConverterProfile declares its fields.
const converter::ConverterProfile PROFILE = {
    .usage_text = " usage: MOLKEN infile-name outfile-name \n",
    .start_banner = "MOLKEN  (Ver1.2)  start\n\n",
    .end_banner = "MOLKEN end\n",
    .record_loops = RECORD_LOOPS,
    .help_text =
        "Usage: molken infile outfile\n"
        "       molken --help | --version\n"
        "Converts the DOS text file infile into outfile, one record per line.\n"
        "A record is the line's first field without its markers ^ | + and its\n"
        "drops ~; a tab, each marker's position code, a space and the line follow.\n"
        "Every message and convention: man molken (on Windows, README.txt).\n",
    .version_name = "MOLKEN (Ver1.2)",
};

}  // namespace molken
