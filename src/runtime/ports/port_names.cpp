// Resolving port names to destinations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "runtime/ports/ipp_port.h"
#include "runtime/ports/printer_port.h"
#include "runtime/ports/printer_status.h"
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

// Blanks and tabs off both ends.
std::string stripped(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// What is wrong with the target of a line ("" when nothing): a prefix with nothing after it.
std::string badTarget(const std::string& value) {
  for (const char* prefix : {"cups:", "file:", "pdf:"})
    if (value == prefix) return std::string("nothing after ") + prefix;
  if (value == "ipp://" || value == "ipps://") return "no printer address after " + value;
  return {};
}

// The whole file into `content`. A missing file is no problem (there need not be one); a file that
// is there and cannot be read is.
bool readWhole(const std::string& path, std::string& content, std::vector<std::string>& problems) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a FIFO must not hang the open
  if (fd < 0) {
    if (errno != ENOENT) problems.push_back(path + ": cannot be read: " + plainErrno(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    problems.push_back(path + ": cannot be read: " + (S_ISDIR(st.st_mode) ? "it is a folder" : "not a plain file"));
    return false;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      problems.push_back(path + ": cannot be read: " + plainErrno(e));
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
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

PortsFile readPortsFile(const std::string& path) {
  PortsFile file;
  std::string content;
  if (!readWhole(path, content, file.problems)) return file;
  file.present = true;
  std::istringstream in(content);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();  // a file written on DOS or Windows
    const std::string line = stripped(text);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + " line " + std::to_string(number) + ": ";
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      file.problems.push_back(where + "not NAME = TARGET (no '=')");
      continue;
    }
    const std::string name = upper(stripped(line.substr(0, eq)));
    const std::string value = stripped(line.substr(eq + 1));
    std::string wrong;
    if (name.empty()) wrong = "no port name before '='";
    else if (name.size() > 4) wrong = "the port name " + name + " is longer than 4 characters";
    else if (value.empty()) wrong = "no target after '='";
    else wrong = badTarget(value);
    for (const PortsFileEntry& e : file.entries)
      if (wrong.empty() && e.name == name) wrong = "port " + name + " is named already on line " + std::to_string(e.line);
    if (!wrong.empty()) {
      file.problems.push_back(where + wrong);
      continue;
    }
    file.entries.push_back({name, value, number});
  }
  return file;
}

PortTarget resolvePort(const std::string& name, PortSource* source) {
  PortSource ignored;
  PortSource& from = source != nullptr ? *source : ignored;
  from = {};
  const std::string n = upper(trimmed(name));
  if (n.empty()) return {};
  const std::string variable = "KZ7_PORT_" + n;
  if (const char* v = std::getenv(variable.c_str())) {
    from = {PortSource::Environment, variable, 0};
    return parsePortValue(v);
  }
  // Every station of a working directory reads the same ports file; a line it cannot use is left
  // out here (kz7setup --ports names it).
  for (const PortsFileEntry& e : readPortsFile(PORTS_FILE).entries)
    if (e.name == n) {
      from = {PortSource::PortsFile, PORTS_FILE, e.line};
      return parsePortValue(e.value);
    }
  PortTarget t = defaultTarget(n);
  if (t.kind != PortTarget::None) {
    from = {PortSource::Default, {}, 0};
    return t;
  }
  const std::string queue = trimmed(name);
  if (cupsDestinationExists(queue)) {
    from = {PortSource::Default, {}, 0};
    return {PortTarget::Cups, queue};
  }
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

std::string describeSource(const PortSource& s) {
  switch (s.kind) {
    case PortSource::Environment: return "from " + s.name;
    case PortSource::PortsFile: return "from " + s.name + " line " + std::to_string(s.line);
    case PortSource::Default: return "default";
    case PortSource::None: break;
  }
  return "not set";
}

}  // namespace rt
