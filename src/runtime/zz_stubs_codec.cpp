// TEMPORARY: minimal stand-ins for the run-time functions the records and codec modules link
// against, so that this branch builds and its tests link before the keyed-file and screen
// implementations arrive. Delete this file when they are merged. Nothing here does real work, and
// no test relies on what these functions do.
#include <string>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/keyedfile.h"
#include "runtime/screen.h"

namespace rt {

namespace {
int stubCode = 0;
std::string stubText;
}  // namespace

int errorCode() { return stubCode; }
const std::string& errorText() { return stubText; }
void setError(int code) {
  stubCode = code;
  stubText = code == 0 ? std::string() : "ERROR " + std::to_string(code);
}
void setError(int code, const std::string& text) {
  stubCode = code;
  stubText = text;
}
void clearError() { setError(0); }

void clearRecord(const FileDef&, unsigned char*, Clear) {}

struct KeyedFile::Impl {
  const FileDef* def;
  unsigned char* buffer;
};
KeyedFile::KeyedFile(const FileDef& def, unsigned char* buffer) : impl_(new Impl{&def, buffer}) {}
KeyedFile::~KeyedFile() = default;
const FileDef& KeyedFile::def() const { return *impl_->def; }
unsigned char* KeyedFile::buffer() const { return impl_->buffer; }
void KeyedFile::open() {}
void KeyedFile::create() {}
void KeyedFile::buildKeys() {}
void KeyedFile::close() {}
void KeyedFile::getByKey(int) {}



}  // namespace rt
