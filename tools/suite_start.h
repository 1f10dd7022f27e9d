#pragma once
// Start of a command-line program of the suite, as the host shell starts any
// program: the session record names the staff member and the connection
// slot, and MySQL_Init checks the launch token and the program registry.
#include "gateway/connection.h"

namespace zuvo::tools {

// Fills the program-wide identity and the connection from the session record
// and initializes the gateway. On failure it prints why (the gateway's output
// text on standard output, anything else on standard error), sets exitCode
// (2: no session record or unusable settings, 1: the gateway refused) and
// returns false.
bool startSuiteProgram(const char* program, ZConnection& conn, ZQuery& qry, int& exitCode);

}  // namespace zuvo::tools
