// CUPS queues and IPP printers. The status comes from a Get-Printer-Attributes request
// (printer-state, printer-state-reasons, and document-format-supported with what rendering needs:
// media-default and the raster resolutions); the output is one Print-Job request whose document is
// streamed as the program writes it (RFC 8011, sections 4.2.1 and 4.2.5; libcups' cupsSendRequest /
// cupsWriteRequestData / cupsGetResponse).
//
// The document is the bytes as they are where the printer takes them so (a raw queue, or a PCL
// printer for a PCL stream), else the pages the page renderer makes of them: PDF, PWG raster or Apple
// raster, whichever the printer lists first in that order; application/octet-stream, which a printer
// takes as "guess the format", only when it lists nothing else of these. The format is chosen when
// a job starts, from the first 4 KB of the print (the renderer's language detection tells PCL).
// A printer that takes none of them is not ready, and says why.
//
// Everything the port takes is kept, once, in an unnamed spool file, as the program wrote it; a job
// sent again is rendered again from there. A job whose connection breaks
// before its document ends is dropped by the printer (the chunked document never ended), so the next
// write or finish() starts a new job and sends the kept bytes first: nothing is lost, nothing twice.
// A block the printer could not be sent is not taken: it leaves the spool again, and the caller
// offers it anew after the ready check.
//
// Once the whole document is sent, the answer may take as long as the printer needs to accept the
// job (a printer that prints while it receives answers at the end), so it has a deadline of its own.
// A job whose answer never came may be at the printer all the same: every job carries a name of its
// own, and before the job is sent again a Get-Jobs request (RFC 8011, section 4.2.6) asks whether the
// printer holds a job of that name. One it holds is never sent again.
#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "render/render.h"
#include "render/writers.h"
#include "runtime/lazy/library.h"
#include "runtime/ports/device_port.h"
#include "runtime/ports/ipp_port.h"
#include "runtime/ports/printer_status.h"

namespace rt {

namespace {

constexpr int CONNECT_MS = 3000;
constexpr int PROBE_MS = 1000;  // the second try that finds out why a connection failed
constexpr std::size_t HEAD_BYTES = 4096;  // what the format is chosen from

// The document formats, in the order they are chosen.
struct DocFormat {
  const char* word;  // as in a port's #FORMAT
  const char* mime;
  bool rendered;
};
constexpr DocFormat FORMATS[] = {
    {"raw", "application/vnd.cups-raw", false}, {"pcl", "application/vnd.hp-PCL", false},
    {"pdf", "application/pdf", true},           {"pwg", "image/pwg-raster", true},
    {"urf", "image/urf", true},                 {"octet", "application/octet-stream", false},
};

const DocFormat* formatByMime(const std::string& mime) {
  for (const DocFormat& f : FORMATS)
    if (mime == f.mime) return &f;
  return nullptr;
}

const DocFormat* formatByWord(const std::string& word) {
  for (const DocFormat& f : FORMATS)
    if (word == f.word) return &f;
  return nullptr;
}

// Of the resolutions listed (dots per inch), the one nearest 300.
int nearest300(const std::vector<int>& dpis) {
  int best = 0;
  for (int d : dpis)
    if (d > 0 && (best == 0 || std::abs(d - 300) < std::abs(best - 300))) best = d;
  return best > 0 ? best : 300;
}
int g_answerMs = 60000;

struct HttpClose {
  void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

struct IppDelete {
  void operator()(ipp_t* i) const { ippDelete(i); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

struct Endpoint {
  std::string host;  // a host name, or the path of a domain socket
  int port = 0;
  http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
  std::string uri;       // printer-uri of the requests
  std::string resource;  // the HTTP resource the requests go to
  std::string forced;    // the format asked for with #FORMAT ("" to choose)
  render::Language language = render::Language::Auto;
  std::string invalid;   // what is wrong with the #FORMAT part ("" when nothing)
  bool scheduler = false;  // the local CUPS scheduler (a cups: queue), not a printer of its own
};

// Takes "#FORMAT[,LANGUAGE]" off a URI or queue name.
std::string takeFormat(const std::string& value, Endpoint& at) {
  const std::size_t hash = value.find('#');
  if (hash == std::string::npos) return value;
  const std::string words = value.substr(hash + 1);
  for (std::size_t from = 0; from <= words.size();) {
    std::size_t comma = words.find(',', from);
    if (comma == std::string::npos) comma = words.size();
    const std::string w = words.substr(from, comma - from);
    const auto language = render::languageByName(w);
    if (formatByWord(w) != nullptr && at.forced.empty()) at.forced = w;
    else if (language && w != "pcl" && at.language == render::Language::Auto) at.language = *language;
    else if (at.invalid.empty())
      at.invalid = "#" + words + ": not a format (raw, pcl, pdf, pwg, urf, octet) and a printer language "
                   "(escp, escp9, proprinter, text)";
    from = comma + 1;
  }
  return value.substr(0, hash);
}

bool answered(const Ipp& answer) {
  return answer != nullptr && ippGetStatusCode(answer.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// Why no connection to host:port can be made, found by trying once more with a plain socket:
// libcups reports every failed connection as "Host is down". "" when it can be made now.
std::string whyNoConnection(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return "unknown host name";
  int err = 0;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    err = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, PROBE_MS) <= 0) {
        err = ETIMEDOUT;
      } else {
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    ::close(fd);
    if (err == 0) break;
  }
  ::freeaddrinfo(list);
  return err == 0 ? std::string() : plainErrno(err);
}

// A job name no other print carries: the program's name, the process, a random number and a count.
std::string newJobName() {
  static const unsigned salt = std::random_device{}();
  static unsigned count = 0;
  char name[80];
  std::snprintf(name, sizeof name, "KZ7SETUP report %ld-%08x-%u", static_cast<long>(::getpid()), salt, ++count);
  return name;
}

}  // namespace

std::string chooseDocumentFormat(const std::vector<std::string>& supported, bool pclStream,
                                 const std::string& forced) {
  const auto listed = [&](const char* mime) {
    return std::find(supported.begin(), supported.end(), mime) != supported.end();
  };
  if (!forced.empty() && forced != "raw") {
    const DocFormat* f = formatByWord(forced);
    return f != nullptr && listed(f->mime) ? f->mime : "";
  }
  for (const DocFormat& f : FORMATS) {
    if (f.rendered && !forced.empty()) continue;  // raw bytes only
    if (std::string_view(f.word) == "pcl" && !pclStream) continue;
    if (listed(f.mime)) return f.mime;
  }
  return "";
}

namespace {

class IppPort : public PrinterPort {
 public:
  explicit IppPort(Endpoint at) : at_(std::move(at)) {}
  ~IppPort() override { abandonJob(); }
  IppPort(const IppPort&) = delete;
  IppPort& operator=(const IppPort&) = delete;

  int status() override {
    int s = queryStatus();
    if (stalled_) s &= ~lpstat::NotBusy;
    stalled_ = false;
    return s;
  }

  std::size_t write(const unsigned char* data, std::size_t length) override {
    if (length == 0) return 0;
    const std::size_t before = spooled_;
    if (!keep(data, length)) return 0;
    // The job starts once its format can be chosen from the print's first bytes.
    if (!jobOpen() && spooled_ < HEAD_BYTES) {
      stalled_ = false;
      return length;
    }
    const bool wasOpen = jobOpen();
    bool sent = (jobOpen() || startJob()) && send(data, length);
    // A job connection kept from earlier blocks that broke (the printer was restarted, say) is
    // given one fresh job at once: the printer may well take it.
    if (!sent && wasOpen) sent = startJob() && send(data, length);
    if (!sent) {
      forget(before);
      return 0;
    }
    stalled_ = false;
    return length;
  }

  bool finish() override {
    if (spooled_ == 0) return true;
    if (unanswered_) {
      // The whole job went out before and its answer never came: it is sent again only when the
      // printer does not hold it.
      const Held held = jobAtPrinter();
      if (held == Held::Yes || held == Held::Printed) return done();
      if (held == Held::Unknown) {
        stalled_ = true;
        return false;
      }
      unanswered_ = false;
    }
    // A job whose connection broke at its end, and that the printer does not hold, is sent again
    // at once, once: the printer answered the question, so it may well take the job. A printer
    // busy with another job (server-error-busy) is given the port's deadline to take it.
    const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(portDeadline());
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!jobOpen() && !startJob()) return false;
      if (sent_ < spooled_ && !replay(spooled_)) return false;
      if (!endDocument()) return false;
      httpSetTimeout(job_.get(), g_answerMs / 1000.0, nullptr, nullptr);
      ended_ = documentBytes_;
      Ipp answer(cupsGetResponse(job_.get(), at_.resource.c_str()));
      if (answered(answer)) return done();
      detail_ = failure(false);
      abandonJob();
      if (answer != nullptr && ippGetStatusCode(answer.get()) == IPP_STATUS_ERROR_BUSY &&
          std::chrono::steady_clock::now() < busyUntil) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        --attempt;
        continue;
      }
      if (answer != nullptr) break;  // the printer refused the job
      // No answer, or the connection broke after the document: the printer may hold the job.
      unanswered_ = true;
      const Held held = jobAtPrinter();
      if (held == Held::Yes || held == Held::Printed) return done();
      if (held != Held::No) break;
      unanswered_ = false;
    }
    stalled_ = true;
    return false;
  }

  // A print given up: a job whose document went out whole is ended, so that what was written is
  // printed; anything else is dropped.
  void abandon() override {
    if (jobOpen() && sent_ == spooled_ && endDocument()) {
      httpSetTimeout(job_.get(), g_answerMs / 1000.0, nullptr, nullptr);
      Ipp answer(cupsGetResponse(job_.get(), at_.resource.c_str()));
    }
    abandonJob();
    spool_.reset();
    spooled_ = 0;
    head_.clear();
    unanswered_ = false;
  }

  std::string detail() const override { return detail_; }

  std::string format() const override {
    if (!known_ || !at_.invalid.empty()) return {};
    const std::string plain = describe(chooseDocumentFormat(formats_, false, at_.forced));
    const std::string pcl = describe(chooseDocumentFormat(formats_, true, at_.forced));
    if (plain == pcl) return plain;
    if (plain.empty()) return "PCL reports only, as " + pcl;
    return plain + "; PCL reports as " + pcl;
  }

 protected:
  bool stalled() const override { return stalled_; }
  void waitForRoom(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 250))); }

 private:
  enum class Held { Yes, Printed, No, Arriving, Unknown };

  struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  bool jobOpen() const { return job_ != nullptr; }

  // The pages a rendered document is made of, drawn as the bytes come.
  struct Render {
    std::unique_ptr<render::Writer> writer;
    std::unique_ptr<render::Renderer> renderer;
  };

  static std::string describe(const std::string& mime) {
    const DocFormat* f = formatByMime(mime);
    if (f == nullptr) return {};
    return mime + (f->rendered ? " (rendered)" : " (the bytes as they are)");
  }

  // Whether the print so far is PCL; before its first bytes, whether it may be.
  std::optional<bool> pclStream() const {
    if (spooled_ == 0) return std::nullopt;
    return render::detectLanguage(head_) == render::Language::Pcl;
  }

  // The format of this print's job, "" when the printer takes none that fits.
  std::string jobFormatNow() const {
    const std::optional<bool> pcl = pclStream();
    if (pcl) return chooseDocumentFormat(formats_, *pcl, at_.forced);
    const std::string plain = chooseDocumentFormat(formats_, false, at_.forced);
    return plain.empty() ? chooseDocumentFormat(formats_, true, at_.forced) : plain;
  }

  // Why no format fits.
  std::string noFormat() const {
    if (!at_.invalid.empty()) return at_.invalid;
    std::string listed;
    for (const std::string& f : formats_) listed += (listed.empty() ? "" : ", ") + f;
    if (listed.empty()) listed = "nothing";
    if (!at_.forced.empty())
      return std::string("the printer does not take ") + formatByWord(at_.forced)->mime + " (it takes " + listed + ")";
    return "the printer takes no format the program can send (it takes " + listed + ")";
  }

  Http connect() {
    Http h(httpConnect2(at_.host.c_str(), at_.port, nullptr, AF_UNSPEC, at_.encryption, 1, CONNECT_MS, nullptr));
    if (h == nullptr) detail_ = failure(true);
    else httpSetTimeout(h.get(), portDeadline() / 1000.0, nullptr, nullptr);
    return h;
  }

  // Why the last libcups call failed, in plain words; `connecting`: the call was the connection's.
  std::string failure(bool connecting) const {
    const char* missing = lazy::cups().failure();
    if (missing != nullptr && *missing != '\0') return missing;
    if (connecting) {
      if (at_.scheduler) return "no CUPS scheduler";
      if (std::string why = whyNoConnection(at_.host, at_.port); !why.empty()) return why;
    }
    switch (cupsLastError()) {
      case IPP_STATUS_ERROR_NOT_FOUND: return at_.scheduler ? "no such CUPS queue" : "no such printer at that address";
      case IPP_STATUS_ERROR_FORBIDDEN:
      case IPP_STATUS_ERROR_NOT_AUTHORIZED:
      case IPP_STATUS_ERROR_NOT_AUTHENTICATED: return "permission denied";
      case IPP_STATUS_ERROR_BUSY: return "busy";
      case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS: return "not accepting jobs";
      default: break;
    }
    std::string text = cupsLastErrorString() != nullptr ? cupsLastErrorString() : "";
    if (text.empty()) return connecting ? "cannot connect" : "no answer";
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
      text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
  }

  ipp_t* request(ipp_op_t op) {
    ipp_t* r = ippNewRequest(op);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, at_.uri.c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return r;
  }

  // Sends a request on the connection kept for questions; a kept connection that fails (the printer
  // was restarted) is given one fresh try. Null when the printer gave no good answer.
  Ipp ask(ipp_op_t op, const std::function<void(ipp_t*)>& fill) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool kept = questions_ != nullptr;
      if (!kept) questions_ = connect();
      if (questions_ == nullptr) return nullptr;
      ipp_t* r = request(op);
      fill(r);
      Ipp answer(cupsDoRequest(questions_.get(), r, at_.resource.c_str()));
      if (answered(answer)) return answer;
      detail_ = failure(false);
      questions_.reset();
      if (!kept) break;
    }
    return nullptr;
  }

  int queryStatus() {
    Ipp answer = ask(IPP_OP_GET_PRINTER_ATTRIBUTES, [](ipp_t* r) {
      static const char* const wanted[] = {"printer-state",  "printer-state-reasons",
                                           "document-format-supported", "media-default",
                                           "pwg-raster-document-resolution-supported", "urf-supported"};
      ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 6, nullptr, wanted);
    });
    if (answer == nullptr) return lpstat::TimeOut;
    int state = 0;
    std::vector<std::string> reasons;
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM)) state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-state-reasons", IPP_TAG_KEYWORD))
      for (int i = 0; i < ippGetCount(a); ++i) reasons.emplace_back(ippGetString(a, i, nullptr));
    readRenderingAttributes(answer.get());
    detail_.clear();
    int s = statusFromIpp(state, reasons, jobOpen());
    if (!printerReady(s)) detail_ = describeIppReasons(state, reasons, jobOpen());
    if (!at_.invalid.empty() || jobFormatNow().empty()) {
      s |= lpstat::IoError;
      detail_ = noFormat();
    }
    return s;
  }

  // The formats the printer takes, its paper, and the resolutions it takes raster pages in.
  void readRenderingAttributes(ipp_t* answer) {
    formats_.clear();
    if (ipp_attribute_t* a = ippFindAttribute(answer, "document-format-supported", IPP_TAG_MIMETYPE))
      for (int i = 0; i < ippGetCount(a); ++i)
        if (const char* f = ippGetString(a, i, nullptr)) formats_.emplace_back(f);
    known_ = true;
    paper_.reset();
    if (ipp_attribute_t* a = ippFindAttribute(answer, "media-default", IPP_TAG_ZERO))
      if (const char* m = ippGetString(a, 0, nullptr)) paper_ = render::paperByName(m);
    std::vector<int> dpis;
    if (ipp_attribute_t* a = ippFindAttribute(answer, "pwg-raster-document-resolution-supported", IPP_TAG_RESOLUTION))
      for (int i = 0; i < ippGetCount(a); ++i) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int x = ippGetResolution(a, i, &y, &units);
        dpis.push_back(units == IPP_RES_PER_CM ? static_cast<int>(std::lround(x * 2.54)) : x);
      }
    pwgDpi_ = nearest300(dpis);
    dpis.clear();
    // urf-supported holds "RS300" or "RS300-600": the resolutions.
    if (ipp_attribute_t* a = ippFindAttribute(answer, "urf-supported", IPP_TAG_KEYWORD))
      for (int i = 0; i < ippGetCount(a); ++i) {
        const char* v = ippGetString(a, i, nullptr);
        if (v == nullptr || std::strncmp(v, "RS", 2) != 0) continue;
        for (const char* p = v + 2; *p != 0;) {
          char* end = nullptr;
          const long d = std::strtol(p, &end, 10);
          if (end == p) break;
          if (d > 0 && d <= 2400) dpis.push_back(static_cast<int>(d));
          p = *end == '-' ? end + 1 : end;
        }
      }
    urfDpi_ = nearest300(dpis);
  }

  // Whether the printer holds the last job sent whole, by its name: Get-Jobs over the jobs not yet
  // completed, then over the completed ones. A job that was cancelled or aborted is not held; one
  // whose document is still arriving is asked about again until the port's deadline.
  Held jobAtPrinter() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(portDeadline());
    for (;;) {
      const Held held = findWholeJob(ended_);
      if (held != Held::Arriving) return held;
      if (std::chrono::steady_clock::now() >= deadline) return Held::Unknown;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Whether the printer holds the job whose document ended after `ended` bytes. A printer takes a
  // chunked document cut off at a chunk's end for a whole one: a job whose size (job-k-octets, in
  // kilo-octets rounded up) is not the document's is such a stump. It is cancelled where it has
  // not been printed yet, and in any case it is not the job: the print is sent again.
  Held findWholeJob(std::size_t ended) {
    int id = 0;
    long kOctets = -1;
    const Held held = findJob(id, kOctets);
    if ((held != Held::Yes && held != Held::Printed) || kOctets < 0 ||
        static_cast<std::size_t>(kOctets) == (ended + 1023) / 1024)
      return held;
    if (held == Held::Yes) cancelJob(id);
    return Held::No;
  }

  void cancelJob(int id) {
    if (id == 0) return;
    ask(IPP_OP_CANCEL_JOB, [id](ipp_t* r) { ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id); });
  }

  // The last job started, by its name: its id and size (-1 when not told) when the printer holds it.
  Held findJob(int& id, long& kOctets) {
    for (const char* which : {"not-completed", "completed"}) {
      Ipp answer = ask(IPP_OP_GET_JOBS, [which](ipp_t* r) {
        static const char* const wanted[] = {"job-id", "job-name", "job-state", "job-state-reasons", "job-k-octets"};
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
        ippAddBoolean(r, IPP_TAG_OPERATION, "my-jobs", 1);
        ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 5, nullptr, wanted);
      });
      if (answer == nullptr) return Held::Unknown;
      // Each job is a group of its own; groups are separated by an attribute without a name.
      std::string name;
      int state = 0, number = 0;
      long size = -1;
      bool arriving = false;
      for (ipp_attribute_t* a = ippFirstAttribute(answer.get());; a = ippNextAttribute(answer.get())) {
        const bool jobAttribute = a != nullptr && ippGetName(a) != nullptr && ippGetGroupTag(a) == IPP_TAG_JOB;
        if (!jobAttribute) {
          if (!name.empty() && name == jobName_) {
            if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) return Held::No;
            id = number;
            kOctets = size;
            if (state == IPP_JSTATE_COMPLETED) return Held::Printed;
            return arriving ? Held::Arriving : Held::Yes;
          }
          name.clear();
          state = number = 0;
          size = -1;
          arriving = false;
          if (a == nullptr) break;
          continue;
        }
        const std::string n = ippGetName(a);
        if (n == "job-id") {
          number = ippGetInteger(a, 0);
        } else if (n == "job-name") {
          name = ippGetString(a, 0, nullptr);
        } else if (n == "job-k-octets") {
          size = ippGetInteger(a, 0);
        } else if (n == "job-state") {
          state = ippGetInteger(a, 0);
        } else if (n == "job-state-reasons") {
          for (int i = 0; i < ippGetCount(a); ++i) {
            const std::string r = ippGetString(a, i, nullptr);
            arriving = arriving || r == "job-incoming" || r == "job-data-insufficient";
          }
        }
      }
    }
    return Held::No;
  }

  // The job is done: the printer has it. Nothing is kept.
  bool done() {
    job_.reset();
    broken_ = false;
    spool_.reset();
    spooled_ = 0;
    head_.clear();
    sent_ = 0;
    unanswered_ = false;
    return true;
  }

  // Keeps the bytes for a job that has to be sent again.
  bool keep(const unsigned char* data, std::size_t length) {
    if (head_.size() < HEAD_BYTES)
      head_.append(reinterpret_cast<const char*>(data), std::min(length, HEAD_BYTES - head_.size()));
    if (spool_ == nullptr) spool_.reset(std::tmpfile());
    if (spool_ == nullptr || std::fwrite(data, 1, length, spool_.get()) != length) {
      detail_ = "cannot keep the job's bytes";
      stalled_ = true;
      if (spool_ != nullptr) forget(spooled_);
      return false;
    }
    spooled_ += length;
    return true;
  }

  // Takes the bytes after the first `length` out of the spool again: they were not sent.
  void forget(std::size_t length) {
    std::fflush(spool_.get());
    if (::ftruncate(::fileno(spool_.get()), static_cast<off_t>(length)) != 0 ||
        std::fseek(spool_.get(), static_cast<long>(length), SEEK_SET) != 0) {
      // The spool cannot be mended: the print starts afresh with what the caller offers next.
      spool_.reset();
      length = 0;
      abandonJob();
    }
    spooled_ = length;
    if (head_.size() > spooled_) head_.resize(spooled_);
    if (sent_ > spooled_) abandonJob();
  }

  // A job whose connection broke before its document ended may still be taken by the printer as
  // whole (a chunked document cut at a chunk's end looks ended): one it has not printed yet is
  // cancelled before the print is sent again (Cancel-Job, RFC 8011, section 4.3.3). One it has
  // printed already cannot be taken back.
  void cancelBrokenJob() {
    if (!broken_) return;
    int id = 0;
    long kOctets = -1;
    const Held held = findJob(id, kOctets);
    if (held == Held::Unknown) return;  // asked again before the next job
    broken_ = false;
    if (held == Held::Yes || held == Held::Arriving) cancelJob(id);
  }

  // Opens a new Print-Job under a name of its own, in the format the printer takes this print in; its
  // document is sent by send() and replay().
  bool startJob() {
    if (!known_ && queryStatus() == lpstat::TimeOut) {
      stalled_ = true;
      return false;
    }
    const std::string format = at_.invalid.empty() ? jobFormatNow() : std::string();
    if (format.empty()) {
      detail_ = noFormat();
      stalled_ = true;
      return false;
    }
    Http h = connect();
    if (h == nullptr) {
      stalled_ = true;
      return false;
    }
    cancelBrokenJob();
    jobName_ = newJobName();
    ipp_t* r = request(IPP_OP_PRINT_JOB);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName_.c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
    const http_status_t st = cupsSendRequest(h.get(), r, at_.resource.c_str(), CUPS_LENGTH_VARIABLE);
    ippDelete(r);
    if (st != HTTP_STATUS_CONTINUE) {
      detail_ = failure(false);
      stalled_ = true;
      return false;
    }
    job_ = std::move(h);
    sent_ = 0;
    documentBytes_ = 0;
    documentBroken_ = false;
    render_.reset();
    if (formatByMime(format)->rendered) startRendering(format);
    return true;
  }

  // The document of the job is the pages drawn from the print's bytes.
  void startRendering(const std::string& format) {
    render_ = std::make_unique<Render>();
    render::Output out = [this](const unsigned char* data, std::size_t length) { return sendDocument(data, length); };
    if (format == "application/pdf")
      render_->writer = std::make_unique<render::PdfWriter>(out);
    else if (format == "image/urf")
      render_->writer = std::make_unique<render::RasterWriter>(out, urfDpi_, render::RasterFormat::Apple);
    else
      render_->writer = std::make_unique<render::RasterWriter>(out, pwgDpi_, render::RasterFormat::Pwg);
    render::Options options;
    options.language = at_.language;
    options.paper = paper_ ? *paper_ : render::paperForLocale();
    render_->renderer = std::make_unique<render::Renderer>(options, *render_->writer);
  }

  // Bytes of the job's document, as they go to the printer.
  bool sendDocument(const unsigned char* data, std::size_t length) {
    if (job_ == nullptr || documentBroken_) return false;
    if (cupsWriteRequestData(job_.get(), reinterpret_cast<const char*>(data), length) != HTTP_STATUS_CONTINUE) {
      detail_ = failure(false);
      documentBroken_ = true;
      return false;
    }
    documentBytes_ += length;
    return true;
  }

  // Bytes of the print into the job: as they are, or drawn.
  bool put(const unsigned char* data, std::size_t length) {
    if (render_ == nullptr) return sendDocument(data, length);
    render_->renderer->write(data, length);
    if (!documentBroken_ && !render_->writer->ok()) detail_ = render_->writer->error();
    return !documentBroken_ && render_->writer->ok();
  }

  // The document ends: a rendered one with its last page and trailer. False, with the job dropped,
  // when that could not be sent.
  bool endDocument() {
    if (render_ != nullptr) {
      render_->renderer->finish();
      render_->writer->close();
      if (documentBroken_ || !render_->writer->ok()) {
        if (!documentBroken_) detail_ = render_->writer->error();
        stalled_ = true;
        abandonJob();
        return false;
      }
      render_.reset();
    }
    return true;
  }

  // Sends the kept bytes the job has not had yet (all but the last `length`, which are `data`).
  bool send(const unsigned char* data, std::size_t length) {
    const std::size_t earlier = spooled_ - length;
    if (sent_ < earlier && !replay(earlier)) return false;
    if (!put(data, length)) {
      stalled_ = true;
      abandonJob();
      return false;
    }
    sent_ += length;
    return true;
  }

  bool replay(std::size_t upTo) {
    std::vector<char> buf(65536);
    if (std::fseek(spool_.get(), static_cast<long>(sent_), SEEK_SET) != 0) {
      detail_ = "cannot read the job's bytes back";
      stalled_ = true;
      abandonJob();
      return false;
    }
    while (sent_ < upTo) {
      const std::size_t want = std::min(buf.size(), upTo - sent_);
      if (std::fread(buf.data(), 1, want, spool_.get()) != want ||
          !put(reinterpret_cast<const unsigned char*>(buf.data()), want)) {
        stalled_ = true;
        abandonJob();
        std::fseek(spool_.get(), 0, SEEK_END);
        return false;
      }
      sent_ += want;
    }
    return std::fseek(spool_.get(), 0, SEEK_END) == 0;
  }

  // Drops the job's connection; a job whose document had begun is a broken one.
  void abandonJob() {
    if (job_ != nullptr && sent_ > 0) broken_ = true;
    job_.reset();
    render_.reset();  // what it still has to say goes nowhere
  }

  Endpoint at_;
  Http questions_;  // the connection for status and job questions
  Http job_;        // the connection of the open Print-Job
  std::string jobName_;  // the name of the last job started
  std::unique_ptr<std::FILE, FileClose> spool_;
  std::size_t spooled_ = 0;  // bytes kept for the job
  std::size_t sent_ = 0;     // of those, sent in the job that is open
  bool unanswered_ = false;  // the job went out whole, and its answer never came
  bool broken_ = false;      // the last job's connection broke before its document ended
  std::size_t ended_ = 0;    // the document bytes of the last job whose document was ended
  std::string head_;         // the print's first bytes, which tell its language
  std::vector<std::string> formats_;  // document-format-supported
  bool known_ = false;                // formats_ has been read
  std::optional<render::Paper> paper_;  // media-default
  int pwgDpi_ = 300, urfDpi_ = 300;
  std::unique_ptr<Render> render_;    // the drawing of a rendered job's document
  std::size_t documentBytes_ = 0;     // bytes of the job's document sent
  bool documentBroken_ = false;       // a part of the document could not be sent
  bool stalled_ = false;
  std::string detail_;
};

}  // namespace

void setIppAnswerDeadline(int ms) { g_answerMs = ms > 0 ? ms : 1; }
int ippAnswerDeadline() { return g_answerMs; }

bool cupsDestinationExists(const std::string& queue) {
  if (queue.empty()) return false;
  cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
  if (d == nullptr) return false;
  cupsFreeDests(1, d);
  return true;
}

std::unique_ptr<PrinterPort> openCupsQueue(const std::string& value) {
  Endpoint at;
  const std::string queue = takeFormat(value, at);
  at.host = cupsServer();
  at.port = ippPort();
  at.encryption = cupsEncryption();
  at.resource = "/printers/" + queue;
  at.scheduler = true;
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   queue.c_str());
  at.uri = uri;
  return std::make_unique<IppPort>(std::move(at));
}

std::unique_ptr<PrinterPort> openIppPrinter(const std::string& value) {
  Endpoint at;
  const std::string uri = takeFormat(value, at);
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                      &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    return openNoPort();
  at.host = host;
  at.port = port;
  at.encryption = std::string(scheme) == "ipps" ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
  at.uri = uri;
  at.resource = resource;
  return std::make_unique<IppPort>(std::move(at));
}

}  // namespace rt
