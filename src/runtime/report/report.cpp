#include "runtime/report/report.h"

#include <algorithm>
#include <utility>

#include "runtime/files/errors.h"

namespace rt {

ReportPiece bytes(std::string_view s) {
  ReportPiece p;
  p.bytes = std::string(s);
  return p;
}

ReportPiece reportSlot(std::string_view pic, Var v) {
  ReportPiece p;
  p.isSlot = true;
  p.pic = picture(pic);
  p.v = std::move(v);
  return p;
}

namespace {

// The line feeds of a block's own bytes.
int blockLines(const ReportBlock& block) {
  int n = 0;
  for (const ReportPiece& p : block)
    if (!p.isSlot) n += static_cast<int>(std::count(p.bytes.begin(), p.bytes.end(), '\n'));
  return n;
}

// The bytes a block writes, its slots filled from their variables now.
std::string blockText(const ReportBlock& block) {
  std::string out;
  for (const ReportPiece& p : block) out += p.isSlot ? format(p.pic, p.v) : p.bytes;
  return out;
}

}  // namespace

Report::Report(ReportDef def) : def_(std::move(def)) {}

void Report::setCounters() {
  if (def_.page.type == Var::Number && def_.page.set) def_.page.set(page_);
  if (def_.line.type == Var::Number && def_.line.set) def_.line.set(line_);
}

bool Report::failed() {
  setError(failCode_, failText_);
  return false;
}

bool Report::write(const std::string& text) {
  if (text.empty()) return true;
  if (file_.write(text)) return true;
  failCode_ = errorCode();
  failText_ = errorText();
  return false;
}

bool Report::beginPage() {
  ++page_;
  line_ = 1;
  setCounters();
  return write(blockText(def_.header));
}

bool Report::endPage() {
  std::string text;
  if (def_.pageLength > 0 && line_ <= def_.pageLength)
    text.assign(static_cast<std::size_t>(def_.pageLength - line_ + 1), '\n');  // the empty lines
  text += blockText(def_.pageEnd);
  return write(text);
}

bool Report::open() {
  if (file_.isOpen()) file_.close();
  failCode_ = 0;
  failText_.clear();
  name_.clear();
  if (def_.fileName.type == Var::Text && def_.fileName.str != nullptr)
    name_.assign(def_.fileName.str, static_cast<std::size_t>(def_.fileName.len));
  while (!name_.empty() && (name_.back() == ' ' || name_.back() == '\0')) name_.pop_back();

  bool append = false;
  noPageEnd_ = false;
  for (int marks = 0; marks < 2 && !name_.empty(); ++marks) {
    if (name_[0] == '+' && !append) {
      append = true;
    } else if (name_[0] == '*' && !noPageEnd_) {
      noPageEnd_ = true;
    } else {
      break;
    }
    name_.erase(0, 1);
  }

  line_ = 1;
  page_ = 0;
  setCounters();
  if (!(append ? file_.append(name_) : file_.create(name_))) {
    failCode_ = errorCode();
    failText_ = errorText();
    return false;
  }
  if (!beginPage()) return failed();
  clearError();
  return true;
}

bool Report::print(const ReportBlock& block) {
  if (failCode_ != 0) return failed();
  if (!file_.isOpen()) {
    setError(err::InvalidHandle);
    return false;
  }
  const int lines = blockLines(block);
  // A block never splits: one that would run past the page goes on the next. A block longer than a
  // whole page is written on a fresh page as it is.
  if (def_.pageLength > 0 && line_ > 1 && line_ - 1 + lines > def_.pageLength)
    if (!endPage() || !beginPage()) return failed();
  if (!write(blockText(block))) return failed();
  line_ += lines;
  setCounters();
  clearError();
  return true;
}

bool Report::close() {
  if (!file_.isOpen()) {
    if (failCode_ != 0) return failed();
    setError(err::InvalidHandle);
    return false;
  }
  // A failed page end is kept in failCode_ by write(), and reported below.
  if (failCode_ == 0 && !noPageEnd_) (void)endPage();
  file_.close();
  if (failCode_ == 0 && errorCode() != 0) {
    failCode_ = errorCode();
    failText_ = errorText();
  }
  if (failCode_ != 0) return failed();
  clearError();
  return true;
}

}  // namespace rt
