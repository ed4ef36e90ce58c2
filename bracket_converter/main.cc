/*
 * Runs the shared converter frame with this converter's profile and returns its result as the exit
 * status.
 */
#include "bracket_conversion.h"

int main(int argc, char** argv) { return converter::run_converter(argc, argv, flombic::PROFILE); }
