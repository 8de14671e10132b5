// CUPS queues and IPP printers. The status comes from a Get-Printer-Attributes request
// (printer-state, printer-state-reasons); the output is one Print-Job request in raw format
// (application/vnd.cups-raw) whose document is streamed as the program writes it (RFC 8011,
// sections 4.2.1 and 4.2.5; libcups' cupsSendRequest / cupsWriteRequestData / cupsGetResponse).
//
// Everything written is also kept in an unnamed spool file. A job whose connection breaks is lost
// at the printer, so the next write or finish() starts a new job and sends the kept bytes first:
// nothing is lost and, since the printer drops a job it did not receive whole, nothing is printed
// twice.
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "runtime/ipp_port.h"
#include "runtime/printer_status.h"

namespace rt {

namespace {

constexpr int CONNECT_MS = 3000;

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
};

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
    if (!keep(data, length)) return 0;
    if (!jobOpen() && !startJob()) return 0;
    if (!send(data, length)) return 0;
    return length;
  }

  bool finish() override {
    if (spooled_ == 0) return true;
    if (!jobOpen() && !startJob()) return false;
    if (sent_ < spooled_ && !replay(spooled_)) return false;
    Ipp answer(cupsGetResponse(job_.get(), at_.resource.c_str()));
    const bool ok = answer != nullptr && ippGetStatusCode(answer.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (!ok) {
      detail_ = cupsLastErrorString();
      stalled_ = true;
      abandonJob();
      return false;
    }
    job_.reset();
    spool_.reset();
    spooled_ = 0;
    return true;
  }

  std::string detail() const override { return detail_; }

 private:
  struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  bool jobOpen() const { return job_ != nullptr; }

  Http connect() {
    Http h(httpConnect2(at_.host.c_str(), at_.port, nullptr, AF_UNSPEC, at_.encryption, 1, CONNECT_MS, nullptr));
    if (h == nullptr) detail_ = cupsLastErrorString();
    else httpSetTimeout(h.get(), portDeadline() / 1000.0, nullptr, nullptr);
    return h;
  }

  ipp_t* request(ipp_op_t op) {
    ipp_t* r = ippNewRequest(op);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, at_.uri.c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return r;
  }

  // Get-Printer-Attributes; a connection kept from an earlier reading that fails (the printer was
  // restarted) is given one fresh try.
  Ipp printerAttributes() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool kept = status_ != nullptr;
      if (!kept) status_ = connect();
      if (status_ == nullptr) return nullptr;
      ipp_t* r = request(IPP_OP_GET_PRINTER_ATTRIBUTES);
      static const char* const wanted[] = {"printer-state", "printer-state-reasons"};
      ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
      Ipp answer(cupsDoRequest(status_.get(), r, at_.resource.c_str()));
      if (answer != nullptr && ippGetStatusCode(answer.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE) return answer;
      detail_ = cupsLastErrorString();
      status_.reset();
      if (!kept) break;
    }
    return nullptr;
  }

  int queryStatus() {
    Ipp answer = printerAttributes();
    if (answer == nullptr) return lpstat::TimeOut;
    int state = 0;
    std::vector<std::string> reasons;
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM)) state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "printer-state-reasons", IPP_TAG_KEYWORD))
      for (int i = 0; i < ippGetCount(a); ++i) reasons.emplace_back(ippGetString(a, i, nullptr));
    detail_.clear();
    return statusFromIpp(state, reasons, jobOpen());
  }

  // Keeps the bytes for a job that has to be sent again.
  bool keep(const unsigned char* data, std::size_t length) {
    if (spool_ == nullptr) spool_.reset(std::tmpfile());
    if (spool_ == nullptr || std::fwrite(data, 1, length, spool_.get()) != length) {
      detail_ = "cannot keep the job's bytes";
      stalled_ = true;
      return false;
    }
    spooled_ += length;
    return true;
  }

  // Opens a new Print-Job; its document is sent by send() and replay().
  bool startJob() {
    Http h = connect();
    if (h == nullptr) {
      stalled_ = true;
      return false;
    }
    ipp_t* r = request(IPP_OP_PRINT_JOB);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "KZ7SETUP report");
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_RAW);
    const http_status_t st = cupsSendRequest(h.get(), r, at_.resource.c_str(), CUPS_LENGTH_VARIABLE);
    ippDelete(r);
    if (st != HTTP_STATUS_CONTINUE) {
      detail_ = cupsLastErrorString();
      stalled_ = true;
      return false;
    }
    job_ = std::move(h);
    sent_ = 0;
    return true;
  }

  // Sends the kept bytes the job has not had yet (all but the last `length`, which are `data`).
  bool send(const unsigned char* data, std::size_t length) {
    const std::size_t earlier = spooled_ - length;
    if (sent_ < earlier && !replay(earlier)) return false;
    if (cupsWriteRequestData(job_.get(), reinterpret_cast<const char*>(data), length) != HTTP_STATUS_CONTINUE) {
      detail_ = cupsLastErrorString();
      stalled_ = true;
      abandonJob();
      return false;
    }
    sent_ += length;
    return true;
  }

  bool replay(std::size_t upTo) {
    std::vector<char> buf(65536);
    if (std::fseek(spool_.get(), static_cast<long>(sent_), SEEK_SET) != 0) return false;
    while (sent_ < upTo) {
      const std::size_t want = std::min(buf.size(), upTo - sent_);
      if (std::fread(buf.data(), 1, want, spool_.get()) != want ||
          cupsWriteRequestData(job_.get(), buf.data(), want) != HTTP_STATUS_CONTINUE) {
        detail_ = cupsLastErrorString();
        stalled_ = true;
        abandonJob();
        std::fseek(spool_.get(), 0, SEEK_END);
        return false;
      }
      sent_ += want;
    }
    return std::fseek(spool_.get(), 0, SEEK_END) == 0;
  }

  void abandonJob() { job_.reset(); }

  Endpoint at_;
  Http status_;
  Http job_;
  std::unique_ptr<std::FILE, FileClose> spool_;
  std::size_t spooled_ = 0;  // bytes kept for the job
  std::size_t sent_ = 0;     // of those, sent in the job that is open
  bool stalled_ = false;
  std::string detail_;
};

}  // namespace

bool cupsDestinationExists(const std::string& queue) {
  if (queue.empty()) return false;
  cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
  if (d == nullptr) return false;
  cupsFreeDests(1, d);
  return true;
}

std::unique_ptr<PrinterPort> openCupsQueue(const std::string& queue) {
  Endpoint at;
  at.host = cupsServer();
  at.port = ippPort();
  at.encryption = cupsEncryption();
  at.resource = "/printers/" + queue;
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   queue.c_str());
  at.uri = uri;
  return std::make_unique<IppPort>(std::move(at));
}

std::unique_ptr<PrinterPort> openIppPrinter(const std::string& uri) {
  Endpoint at;
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                      &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    return openTarget({});
  at.host = host;
  at.port = port;
  at.encryption = std::string(scheme) == "ipps" ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
  at.uri = uri;
  at.resource = resource;
  return std::make_unique<IppPort>(std::move(at));
}

}  // namespace rt
