#include "bracket_conversion.h"

namespace flombic {

const converter::ConverterProfile PROFILE = {
    .usage_text = " usage: FLOMBIC infile-name outfile-name \n",
    .start_banner = "FLOMBIC (Ver0.2)  start\n\n",
    .end_banner = "\nFLOMBIC  end                         \x1B[>5l\n",
    .convert_record = convert_record,
};

}  // namespace flombic
