// Printer ports: where a port name of the port file sends its bytes, and the port itself.
//
// A port name (LPT1, COM2, PRN, any name of the port file) goes, in this order, to the value of the
// environment variable KZ7_PORT_<NAME>; else to the value the ports file of the working directory
// (kz7ports.conf) gives the name; else LPT1 to LPT4 (PRN is LPT1) to /dev/lp0 to /dev/lp3, or
// /dev/usb/lp0 to /dev/usb/lp3 where the first is missing, and COM1 to COM4 to /dev/ttyS0 to
// /dev/ttyS3; else a CUPS destination of that name, if there is one. The variable's value is a device
// path, cups:QUEUE, an ipp:// or ipps:// printer URI, file:PATH (bytes appended to the file), or
// pdf:PATH (each print rendered to that PDF file, pdf:LANGUAGE:PATH in a named printer language).
//
// The ports file gives the same values to every station that works in the directory, one port a
// line:
//
//   # the office printer, for every station
//   LPT1 = cups:Office_Laser_2nd_floor
//   LPT2 = file:spool/lpt2.prn
//
// NAME = TARGET, blanks around both ignored, the name in any letter case (at most 4 characters, as
// in the port file), the target as the variable takes it, to the end of the line (a # there is part
// of it: ipp://host/ipp/print#pdf). Blank lines and lines starting with # are skipped. A line that
// is not of this form, or names a port a second time, is left out (kz7setup --ports says which).
// Relative paths of file: and pdf: are relative to the working directory.
//
// A CUPS queue or IPP printer gets each print in the first document format it lists of: the bytes as
// they are (application/vnd.cups-raw); a PCL stream as application/vnd.hp-PCL; the pages rendered as
// application/pdf, image/pwg-raster or image/urf; the bytes as application/octet-stream. A suffix
// #FORMAT (raw, pcl, pdf, pwg, urf, octet) on the URI or queue name asks for that format alone, and
// #FORMAT,LANGUAGE renders in a named printer language (ipp://host/ipp/print#pdf,escp9).
//
// A port never blocks the program: a write takes what the port accepts before a deadline and says how
// much that was, and the port's status then tells why it took no more, so the program can ask the
// user and later go on with the first byte not yet written. A CUPS or IPP destination receives one raw
// job for everything written between opening the port and finishing it.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace rt {

struct PortTarget {
  enum Kind { None, Device, Cups, Ipp, File, Pdf } kind = None;
  // device path, CUPS queue or printer URI (with its #FORMAT), file path, or [LANGUAGE:]PDF path
  std::string where;
  bool operator==(const PortTarget&) const = default;
};

// A value of KZ7_PORT_<NAME>: "cups:QUEUE", "ipp://...", "ipps://...", "file:PATH", "pdf:PATH", else
// a device path.
[[nodiscard]] PortTarget parsePortValue(const std::string& value);
// The ports file, in the working directory.
inline constexpr const char* PORTS_FILE = "kz7ports.conf";

struct PortsFileEntry {
  std::string name;   // upper case
  std::string value;  // as KZ7_PORT_<NAME> takes it
  int line = 0;
};
struct PortsFile {
  bool present = false;                // the file is there and was read
  std::vector<PortsFileEntry> entries;  // the lines that can be used
  std::vector<std::string> problems;   // "kz7ports.conf line 3: no target after '='", one a fault
};
// Reads a ports file; a missing one is present = false with no problems.
[[nodiscard]] PortsFile readPortsFile(const std::string& path = PORTS_FILE);

// Where a port's target came from.
struct PortSource {
  enum Kind { None, Environment, PortsFile, Default } kind = None;
  std::string name;  // the variable (KZ7_PORT_LPT1) or the ports file
  int line = 0;      // the ports file's line
};

// Where the port of that name goes (trailing blanks of the name are ignored); None when nowhere.
// `source`, when given, receives where that came from.
[[nodiscard]] PortTarget resolvePort(const std::string& name, PortSource* source = nullptr);
// "from KZ7_PORT_LPT1", "from kz7ports.conf line 3", "default", or "not set".
std::string describeSource(const PortSource& s);
// The destination as a user reads it: "/dev/lp0", "cups:Office", "ipp://host/ipp/print", "file:out.prn",
// "pdf:test.pdf", or "nowhere" for None.
std::string describeTarget(const PortTarget& t);

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // The status byte (printer_status.h) now. After a write that could not take everything, the next
  // reading also tells why (busy past the deadline, or the error of the write), once.
  [[nodiscard]] virtual int status() = 0;
  // The status byte for the check before a write. A printer that is only busy (its buffer full for
  // a moment) is given until the deadline to take data again: only one that takes nothing until then
  // is reported busy. A write that has just waited the deadline in vain is not waited for again.
  [[nodiscard]] int awaitStatus();
  // Writes what the port takes before the deadline; returns how many bytes that was. Bytes it
  // reports as taken reach the printer, once; the others are the caller's to offer again.
  [[nodiscard]] virtual std::size_t write(const unsigned char* data, std::size_t length) = 0;
  // Ends the output: closes the device once the printer has taken every byte, or sends the job.
  // False when that could not be done before the deadline (the status then tells why); the next
  // finish() goes on from there, and never sends a job the printer already holds.
  [[nodiscard]] virtual bool finish() = 0;
  // Ends the output at once, for a print the user gave up: nothing more is waited for or sent again.
  virtual void abandon() { (void)finish(); }  // whatever it gets done: nothing is tried again
  // What the system said last when the port could not be reached ("" when nothing).
  virtual std::string detail() const { return {}; }
  // Why the printer is not ready, in plain words: what the system said ("no program reads from it",
  // "connection refused"), else what the status byte says ("busy", "out of paper").
  std::string notReadyReason(int status) const;
  // What form the printer gets a print in, as a user reads it ("application/pdf, rendered"); "" for a
  // port that gets the bytes as they are. Known after a status reading.
  virtual std::string format() const { return {}; }

 protected:
  // A write or finish stopped early and the next status reading will say why.
  virtual bool stalled() const { return false; }
  // Waits up to `ms` milliseconds, or less when the port may take data again sooner.
  virtual void waitForRoom(int ms);
};

// How long a write waits for a port that takes no data before it gives up (milliseconds).
void setPortDeadline(int ms);
int portDeadline();

}  // namespace rt
