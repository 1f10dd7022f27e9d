#pragma once
// Start of a command-line program of the suite, as the host shell starts any
// program: the session record names the staff member and the connection
// slot, and MySQL_Init checks the launch token and the program registry.
#include "gateway/connection.h"
#include "gateway/gateway.h"

namespace zuvo::tools {

// Exit codes of a suite program that could not start.
inline constexpr int kExitRefused = 1;    // the gateway refused the initialization
inline constexpr int kExitNoSession = 2;  // no session record, or unusable settings
inline constexpr int kExitNoServer = 4;   // the database or the gateway's servers cannot be reached

// Fills the session (the staff member) and the connection from the session
// record, sets the connection to speak for the session through `gateway`,
// and initializes the gateway. The session and the gateway must outlive the
// connection's use. On failure it prints why (the gateway's output
// text on standard output, anything else on standard error), sets exitCode
// (kExitNoSession when there is no session record or the settings are
// unusable, kExitNoServer when a server the start needed could not be
// reached, kExitRefused when the gateway refused) and returns false.
bool startSuiteProgram(const char* program, ZConnection& conn, ZQuery& qry, Session& session, Gateway& gateway,
                       int& exitCode);

}  // namespace zuvo::tools
