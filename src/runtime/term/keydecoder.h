// Terminal input bytes -> the run time's key codes (keys.h).
//
// Feed the bytes as they arrive, with the time; take the keys that are complete. A lone Esc cannot be
// told from the start of an escape sequence until a short delay has passed, so bytes that may still
// grow into a sequence stay pending: the caller asks how long to wait (msUntilTimeout), waits for more
// input at most that long and then calls expire(). The decoder never sleeps and never reads a clock,
// which keeps it testable with injected times.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace rt {

class KeyDecoder {
 public:
  struct Options {
    // How long a lone Esc (or Esc Esc) waits for a following byte. ESCDELAY overrides, see escDelayFromEnv.
    int escDelayMs = 25;
    // How long the rest of a started escape sequence may take to arrive before it is dropped.
    int sequenceDelayMs = 500;
    // The terminal's erase character is ^H (termios VERASE): 0x08 is then Backspace, not Ctrl-H.
    bool eraseIsCtrlH = false;
    // The terminal sends text in Latin-1 (ISO 8859-1), one byte a character, not in UTF-8.
    bool latin1 = false;
  };

  KeyDecoder() : KeyDecoder(Options{}) {}
  explicit KeyDecoder(Options opt) : opt_(opt) {}

  // Adds input that arrived at nowMs (any monotonic millisecond clock) and decodes what is complete.
  void feed(std::string_view bytes, std::int64_t nowMs);
  // Resolves pending bytes whose delay is over at nowMs (a lone Esc becomes Esc).
  void expire(std::int64_t nowMs);

  bool hasKey() const { return !keys_.empty(); }
  // The next decoded key, or 0 when there is none.
  int takeKey();
  // Bytes are held back waiting for more input or for their delay, or the rest of a sequence too long
  // to keep is being passed over.
  bool pending() const { return !buf_.empty() || skip_ != Skip::None; }
  // Milliseconds from nowMs until expire() will resolve the pending bytes (0: now); -1 when nothing pends.
  int msUntilTimeout(std::int64_t nowMs) const;
  // Forgets pending bytes and undelivered keys.
  void clear();

  // The Esc delay from the ESCDELAY environment variable (milliseconds, as curses reads it), else fallback.
  static int escDelayFromEnv(int fallback = 25);

 private:
  enum class Step { Done, NeedMore };
  // What is being passed over: nothing, the rest of a control sequence, or the rest of a string.
  enum class Skip : std::uint8_t { None, Sequence, String };
  Step decodeOne(bool final);
  Step decodeSequence(std::size_t intro, int extraMods, bool final);
  Step decodeString(std::size_t intro, bool final);
  Step skipRest();
  Step consume(std::size_t len, int key);
  void emit(int key) {
    if (key != 0) keys_.push_back(key);
  }

  Options opt_;
  std::string buf_;
  Skip skip_ = Skip::None;
  std::int64_t pendingSince_ = 0;
  std::deque<int> keys_;
};

}  // namespace rt
