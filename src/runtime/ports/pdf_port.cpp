// pdf:PATH: the bytes of a print go through the page renderer into a PDF file. The print is made in a
// file of its own beside PATH and takes PATH's place only when it is whole, so a print that fails or
// is given up leaves the PDF that was there.
//
// The bytes the port takes are also kept in an unnamed spool file: a PDF that could not be written
// (a full disk) is made again from them when the user retries, and the page renderer never holds
// more than the page it is on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "render/render.h"
#include "render/writers.h"
#include "runtime/ports/pdf_port.h"
#include "runtime/ports/printer_status.h"

namespace rt {

namespace {

bool writeAll(int fd, const unsigned char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

class PdfPort : public PrinterPort {
 public:
  PdfPort(std::string path, render::Language language) : path_(std::move(path)), language_(language) {
    const std::filesystem::path p(path_);
    folder_ = p.has_parent_path() ? p.parent_path().string() : ".";
  }
  ~PdfPort() override { drop(); }
  PdfPort(const PdfPort&) = delete;
  PdfPort& operator=(const PdfPort&) = delete;

  // Ready while the PDF can be made in its folder.
  int status() override {
    const bool stalled = error_ != 0;
    error_ = 0;
    struct stat st {};
    if (path_.empty()) {
      detail_ = "no PDF file named after pdf:";
      return lpstat::IoError | lpstat::NotBusy;
    }
    if (::access(folder_.c_str(), W_OK | X_OK) != 0) {
      detail_ = "cannot write in " + folder_ + ": " + std::strerror(errno);
      return lpstat::IoError | lpstat::NotBusy;
    }
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      detail_ = path_ + " is a folder";
      return lpstat::IoError | lpstat::NotBusy;
    }
    if (stalled) return lpstat::IoError | lpstat::NotBusy;
    detail_.clear();
    return lpstat::NotBusy | lpstat::Selected;
  }

  std::size_t write(const unsigned char* data, std::size_t length) override {
    if (length == 0) return 0;
    if (!keep(data, length)) return 0;
    if (!rendering(spooled_ - length) || !feed(data, length)) {
      forget(spooled_ - length);
      return 0;
    }
    return length;
  }

  bool finish() override {
    if (spooled_ == 0 && !render_) return true;
    if (!rendering(spooled_)) return false;
    render_->renderer.finish();
    render_->writer.close();
    if (!rendered()) return false;
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      return failed(std::strerror(errno));
    }
    fd_ = -1;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return failed(path_ + ": " + std::strerror(errno));
    temporary_.clear();
    render_.reset();
    spool_.reset();
    spooled_ = 0;
    return true;
  }

  void abandon() override {
    drop();
    spool_.reset();
    spooled_ = 0;
  }

  std::string detail() const override { return detail_; }
  std::string format() const override {
    return std::string("application/pdf (rendered") +
           (language_ == render::Language::Auto ? ")" : std::string(" as ") + render::languageName(language_) + ")");
  }

 protected:
  bool stalled() const override { return error_ != 0; }

 private:
  struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  struct Render {
    render::PdfWriter writer;
    render::Renderer renderer;
    Render(render::Output out, const render::Options& options) : writer(std::move(out)), renderer(options, writer) {}
  };

  // The rendering of this print, begun afresh from the first `earlier` bytes kept when there is none.
  bool rendering(std::size_t earlier) {
    if (render_) return true;
    std::string name = folder_ + "/." + std::filesystem::path(path_).filename().string() + ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) return failed("cannot write in " + folder_ + ": " + std::strerror(errno));
    fd_ = fd;
    temporary_ = buffer.data();
    // The PDF is readable as any file the user makes, or as the one it replaces.
    struct stat st {};
    mode_t mode;
    if (::stat(path_.c_str(), &st) == 0) {
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(fd_, mode);
    render::Options options;
    options.language = language_;
    options.paper = render::paperForLocale();
    written_ = true;
    render_ = std::make_unique<Render>(
        [this](const unsigned char* data, std::size_t length) {
          if (!written_) return false;
          if (!writeAll(fd_, data, length)) {
            writeError_ = errno;
            written_ = false;
          }
          return written_;
        },
        options);
    if (!rendered()) return false;
    if (earlier == 0) return true;
    std::vector<unsigned char> block(65536);
    std::fflush(spool_.get());
    if (std::fseek(spool_.get(), 0, SEEK_SET) != 0) return failed("cannot read the print's bytes back");
    for (std::size_t at = 0; at < earlier;) {
      const std::size_t want = std::min(block.size(), earlier - at);
      if (std::fread(block.data(), 1, want, spool_.get()) != want) {
        std::fseek(spool_.get(), 0, SEEK_END);
        return failed("cannot read the print's bytes back");
      }
      render_->renderer.write(block.data(), want);
      if (!rendered()) {
        std::fseek(spool_.get(), 0, SEEK_END);
        return false;
      }
      at += want;
    }
    return std::fseek(spool_.get(), 0, SEEK_END) == 0 || failed("cannot keep the print's bytes");
  }

  bool feed(const unsigned char* data, std::size_t length) {
    render_->renderer.write(data, length);
    return rendered();
  }

  // The PDF so far is in its file; else the rendering is given up, saying why.
  bool rendered() {
    if (!written_) return failed(path_ + ": " + std::strerror(writeError_));
    if (!render_->writer.ok()) return failed(path_ + ": " + render_->writer.error());
    return true;
  }

  bool keep(const unsigned char* data, std::size_t length) {
    if (spool_ == nullptr) spool_.reset(std::tmpfile());
    if (spool_ == nullptr || std::fwrite(data, 1, length, spool_.get()) != length) {
      if (spool_ != nullptr) forget(spooled_);
      return failed("cannot keep the print's bytes");
    }
    spooled_ += length;
    return true;
  }

  // The spool holds only its first `length` bytes again; the rendering, which has seen more, is
  // begun afresh.
  void forget(std::size_t length) {
    drop();
    std::fflush(spool_.get());
    if (::ftruncate(::fileno(spool_.get()), static_cast<off_t>(length)) != 0 ||
        std::fseek(spool_.get(), static_cast<long>(length), SEEK_SET) != 0) {
      spool_.reset();
      length = 0;
    }
    spooled_ = length;
  }

  // The rendering under way is given up: its file goes, the PDF that was there stays.
  void drop() {
    render_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
  }

  bool failed(const std::string& why) {
    if (error_ == 0) error_ = EIO;
    detail_ = why;
    drop();
    return false;
  }

  std::string path_, folder_;
  render::Language language_;
  std::unique_ptr<Render> render_;
  int fd_ = -1;
  bool written_ = true;  // every byte of the PDF so far reached its file
  int writeError_ = 0;
  std::string temporary_;
  std::unique_ptr<std::FILE, FileClose> spool_;
  std::size_t spooled_ = 0;
  int error_ = 0;  // a write or finish failed; the next status reading says so, once
  std::string detail_;
};

}  // namespace

std::unique_ptr<PrinterPort> openPdfFile(const std::string& where) {
  render::Language language = render::Language::Auto;
  std::string path = where;
  if (const std::size_t colon = where.find(':'); colon != std::string::npos) {
    if (const auto l = render::languageByName(where.substr(0, colon))) {
      language = *l;
      path = where.substr(colon + 1);
    }
  }
  return std::make_unique<PdfPort>(path, language);
}

}  // namespace rt
