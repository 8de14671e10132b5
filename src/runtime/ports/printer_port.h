// Printer ports: where a port name of the port file sends its bytes, and the port itself.
//
// A port name (LPT1, COM2, PRN, any name of the port file) goes, in this order, to the value of the
// environment variable KZ7_PORT_<NAME>; else LPT1 to LPT4 (PRN is LPT1) to /dev/lp0 to /dev/lp3, or
// /dev/usb/lp0 to /dev/usb/lp3 where the first is missing, and COM1 to COM4 to /dev/ttyS0 to
// /dev/ttyS3; else a CUPS destination of that name, if there is one. The variable's value is a device
// path, cups:QUEUE, an ipp:// or ipps:// printer URI, file:PATH (bytes appended to the file), or
// pdf:PATH (each print rendered to that PDF file, pdf:LANGUAGE:PATH in a named printer language).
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
// Where the port of that name goes (trailing blanks of the name are ignored); None when nowhere.
[[nodiscard]] PortTarget resolvePort(const std::string& name);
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
