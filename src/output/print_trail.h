// The administrator's trail of printing: one line in the system log (facility LPR) for every print,
// from the program or the shell, and one for every time a printer is found not ready. Nothing else is
// logged, and nothing is said when the log cannot be reached.
#pragma once
#include <functional>
#include <string>

#include "output/print_attendant.h"

namespace kz7 {

// Where the lines go: syslog(3) with facility LOG_LPR unless tests put another sink in. `priority`
// is a syslog level (LOG_INFO for a print done, LOG_WARNING otherwise).
using TrailSink = std::function<void(int priority, const std::string& line)>;
TrailSink& trailSink();

// The line of a print: who printed, with which printer, through which port to where, how many bytes,
// which pages, how many copies, and how it ended.
std::string printLine(const PrintOutcome& o);
// The line without who printed it and how it ended: "printer LASER, port LPT1 to /dev/lp0, 1234
// bytes, pages 2-3 of 4, 1 copy".
std::string printSummary(const PrintOutcome& o);
void tracePrint(const PrintOutcome& o);

// A printer found not ready at the port `port`, and why.
void traceNotReady(const std::string& port, const std::string& why);

// Where the port of that name goes, as the lines say it.
std::string portTarget(const std::string& port);

}  // namespace kz7
