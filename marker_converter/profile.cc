#include "marker_conversion.h"

namespace molken {

const converter::ConverterProfile PROFILE = {
    .usage_text = " usage: MOLKEN infile-name outfile-name \n",
    .start_banner = "MOLKEN  (Ver1.2)  start\n\n",
    .end_banner = "MOLKEN end\n",
    .convert_record = convert_record,
};

}  // namespace molken
