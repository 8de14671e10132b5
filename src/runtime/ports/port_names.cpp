// Resolving port names to destinations.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

#include "runtime/ports/ipp_port.h"
#include "runtime/ports/printer_port.h"
#include "runtime/text/fields.h"

namespace rt {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool present(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The machine's own names: the parallel ports and the serial lines.
PortTarget defaultTarget(const std::string& name) {
  const std::string n = name == "PRN" ? "LPT1" : name;
  if (n.size() == 4 && n[3] >= '1' && n[3] <= '4') {
    const char unit = static_cast<char>('0' + (n[3] - '1'));
    if (n.rfind("LPT", 0) == 0) {
      const std::string lp = std::string("/dev/lp") + unit, usb = std::string("/dev/usb/lp") + unit;
      return {PortTarget::Device, !present(lp) && present(usb) ? usb : lp};
    }
    if (n.rfind("COM", 0) == 0) return {PortTarget::Device, std::string("/dev/ttyS") + unit};
  }
  return {};
}

}  // namespace

PortTarget parsePortValue(const std::string& value) {
  if (value.rfind("cups:", 0) == 0) return {PortTarget::Cups, value.substr(5)};
  if (value.rfind("file:", 0) == 0) return {PortTarget::File, value.substr(5)};
  if (value.rfind("pdf:", 0) == 0) return {PortTarget::Pdf, value.substr(4)};
  if (value.rfind("ipp://", 0) == 0 || value.rfind("ipps://", 0) == 0) return {PortTarget::Ipp, value};
  if (value.empty()) return {};
  return {PortTarget::Device, value};
}

PortTarget resolvePort(const std::string& name) {
  const std::string n = upper(trimmed(name));
  if (n.empty()) return {};
  if (const char* v = std::getenv(("KZ7_PORT_" + n).c_str())) return parsePortValue(v);
  PortTarget t = defaultTarget(n);
  if (t.kind != PortTarget::None) return t;
  const std::string queue = trimmed(name);
  if (cupsDestinationExists(queue)) return {PortTarget::Cups, queue};
  return {};
}

std::string describeTarget(const PortTarget& t) {
  switch (t.kind) {
    case PortTarget::Device: return t.where;
    case PortTarget::Cups: return "cups:" + t.where;
    case PortTarget::Ipp: return t.where;
    case PortTarget::File: return "file:" + t.where;
    case PortTarget::Pdf: return "pdf:" + t.where;
    case PortTarget::None: break;
  }
  return "nowhere";
}

}  // namespace rt
