// Table-driven decoding of terminal key input.
//
// Forms understood, after the xterm "Control Sequences" document (PC-style function keys, modified keys,
// modifyOtherKeys), the VT220/rxvt keyboards, the Linux console and kitty's "Comprehensive keyboard
// handling" protocol:
//   CSI A..D, CSI H/F, CSI 1;m A ..           cursor and Home/End keys, m = 1 + Shift 1 + Alt 2 + Ctrl 4
//   SS3 A..D, SS3 H/F, SS3 P..S               the same in application cursor mode, F1..F4
//   CSI n~ / CSI n;m~                         editing keys 1..8 and F1..F12 (11..24)
//   CSI n^ / n$ / n@, CSI a..d, SS3 a..d      rxvt's Ctrl, Shift and Ctrl-Shift forms
//   CSI [A..E                                 the Linux console's F1..F5
//   SS3 j k m M o p..y ...                    the keypad in application keypad mode
//   CSI code;m u                              kitty (Caps Lock and Num Lock bits are ignored)
//   CSI 27;m;code ~                           xterm modifyOtherKeys
//   ESC x                                     Alt + x, and Esc in front of a sequence adds Alt
//   ESC P / X / ] / ^ / _ ... ST or BEL        the terminal's reply strings, never keys
// Whatever starts like a sequence but is none of these is consumed whole and dropped, so no stray
// bytes of it ever turn into character keys. The same bytes give the same keys however they are
// split between reads, as long as no pause in between lets a delay run out.
#include "runtime/term/keydecoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "runtime/term/console.h"
#include "runtime/term/keys.h"
#include "runtime/term/utf8.h"

namespace rt {

namespace {

constexpr unsigned char ESC = 0x1B;

// Modifier bits as the terminals encode them in "1 + bits".
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 32;      // kitty's Meta counts as Alt
constexpr int kLocks = 64 | 128;  // kitty's Caps Lock and Num Lock

// The keys a sequence can name, before modifiers.
enum Base : std::uint8_t {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  Esc, Enter, Backspace, Tab, Space, KpMul, KpMinus, KpPlus,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  BaseCount
};

// What each key gives plain, with Shift, with Ctrl and with Alt. A modified key without a code of its
// own: with Shift it is the plain key (as the PC keyboard gives the grey keys), with Ctrl or Alt it
// is dropped. Alt-Enter and Alt-Esc stand in for Ctrl-Enter and Ctrl-Esc on terminals that cannot
// send those.
struct Row {
  int plain, shift, ctrl, alt;
};
constexpr std::array<Row, BaseCount> kRows = [] {
  std::array<Row, BaseCount> t{};
  t[Up] = {key::Up, 0, 0, 0};
  t[Down] = {key::Down, 0, 0, 0};
  t[Left] = {key::Left, 0, key::CtrlLeft, 0};
  t[Right] = {key::Right, 0, key::CtrlRight, 0};
  t[Home] = {key::Home, 0, key::CtrlHome, 0};
  t[End] = {key::End, 0, key::CtrlEnd, 0};
  t[PgUp] = {key::PgUp, 0, key::CtrlPgUp, 0};
  t[PgDn] = {key::PgDn, 0, key::CtrlPgDn, 0};
  t[Ins] = {key::Ins, 0, 0, 0};
  t[Del] = {key::Del, 0, 0, 0};
  t[Esc] = {key::Esc, key::ShiftEsc, key::CtrlEsc, key::CtrlEsc};
  t[Enter] = {key::Enter, key::ShiftEnter, key::CtrlEnter, key::CtrlEnter};
  t[Backspace] = {key::Backspace, key::ShiftBackspace, key::CtrlBackspace, 0};
  t[Tab] = {key::Tab, key::ShiftTab, 0, 0};
  t[Space] = {' ', key::ShiftSpace, key::CtrlSpace, 0};
  t[KpMul] = {key::PrtSc, 0, key::CtrlPrtSc, 0};
  t[KpMinus] = {key::KpMinus, key::ShiftKpMinus, 0, 0};
  t[KpPlus] = {key::KpPlus, key::ShiftKpPlus, 0, 0};
  for (int n = 1; n <= 12; ++n)
    t[F1 + n - 1] = {key::F(n), key::ShiftF(n), key::CtrlF(n), key::AltF(n)};
  return t;
}();

// Modifier bits from a "1 + bits" parameter; a missing or zero parameter means none.
int modsFrom(long param) {
  if (param <= 1) return 0;
  int m = static_cast<int>(param - 1) & ~kLocks;
  if (m & kMeta) m |= kAlt;
  return m & (kShift | kAlt | kCtrl);
}

int withMods(Base b, int mods) {
  const Row& r = kRows[b];
  if (mods & kAlt) return r.alt;
  if (mods & kCtrl) return r.ctrl;
  if (mods & kShift) return r.shift ? r.shift : r.plain;
  return r.plain;
}

constexpr long kTmuxKpFirst = 1106348;  // tmux 3.3's number for keypad '/'

// A character key reported with its modifiers (kitty, modifyOtherKeys): code is a Unicode code point.
int charWithMods(long code, int mods) {
  switch (code) {
    case 9: return withMods(Tab, mods);
    case 13: return withMods(Enter, mods);
    case 27: return withMods(Esc, mods);
    case 8:
    case 127: return withMods(Backspace, mods);
    case 32: return withMods(Space, mods);
    default: break;
  }
  // kitty's numbers for the keypad keys (its "functional key definitions").
  if (code >= 57399 && code <= 57426) {
    static constexpr std::array<int, 28> kp = {
        '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '/', -KpMul, -KpMinus,
        -KpPlus, -Enter, '=', ',', -Left, -Right, -Up, -Down, -PgUp, -PgDn, -Home, -End, -Ins, -Del};
    const int v = kp[static_cast<std::size_t>(code - 57399)];
    if (v < 0) return withMods(static_cast<Base>(-v), mods);
    return mods ? 0 : v;
  }
  // tmux 3.3 reports modified keypad keys with its own internal key numbers in place of a character
  // (seen as CSI 1106350;2u for Shift + keypad minus). They lie in a private-use plane, so taking them
  // costs no real character. Order as tmux numbers them.
  if (code >= kTmuxKpFirst && code < kTmuxKpFirst + 16) {
    static constexpr std::array<int, 16> kp = {'/', -KpMul, -KpMinus, '7', '8', '9', -KpPlus, '4',
                                               '5', '6',    '1',      '2', '3', -Enter, '0', '.'};
    const int v = kp[static_cast<std::size_t>(code - kTmuxKpFirst)];
    if (v < 0) return withMods(static_cast<Base>(-v), mods);
    return (mods & ~kShift) ? 0 : v;
  }
  if (code < 32 || code > 0x10FFFF) return 0;
  const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  const bool digit = code >= '0' && code <= '9';
  const char c = static_cast<char>(code);
  if (mods & kAlt) return (letter || digit) ? key::alt(c) : 0;
  if (mods & kCtrl) return letter ? key::ctrl(c) : 0;
  if (letter && (mods & kShift) && c >= 'a') return c - 32;
  if (code < 127) return static_cast<int>(code);
  const unsigned char b = unicodeToCp437(static_cast<char32_t>(code));
  return b >= 128 ? b : 0;
}

// Keys of the "CSI n ~" family by n.
int tildeKey(long n, int mods) {
  switch (n) {
    case 1: case 7: return withMods(Home, mods);
    case 2: return withMods(Ins, mods);
    case 3: return withMods(Del, mods);
    case 4: case 8: return withMods(End, mods);
    case 5: return withMods(PgUp, mods);
    case 6: return withMods(PgDn, mods);
    case 11: case 12: case 13: case 14: case 15: return withMods(static_cast<Base>(F1 + (n - 11)), mods);
    case 17: case 18: case 19: case 20: case 21: return withMods(static_cast<Base>(F6 + (n - 17)), mods);
    case 23: return withMods(F11, mods);
    case 24: return withMods(F12, mods);
    default: return 0;
  }
}

// Keys named by the final byte of CSI or SS3 alone (cursor keys, F1..F4, the application keypad).
int finalKey(unsigned char f, int mods, bool ss3) {
  switch (f) {
    case 'A': return withMods(Up, mods);
    case 'B': return withMods(Down, mods);
    case 'C': return withMods(Right, mods);
    case 'D': return withMods(Left, mods);
    case 'H': return withMods(Home, mods);
    case 'F': return withMods(End, mods);
    case 'P': return withMods(F1, mods);
    case 'Q': return withMods(F2, mods);
    case 'R': return withMods(F3, mods);
    case 'S': return withMods(F4, mods);
    case 'Z': return key::ShiftTab;
    // rxvt: CSI a..d are Shift + cursor key, SS3 a..d Ctrl + cursor key.
    case 'a': return withMods(Up, mods | (ss3 ? kCtrl : kShift));
    case 'b': return withMods(Down, mods | (ss3 ? kCtrl : kShift));
    case 'c': return withMods(Right, mods | (ss3 ? kCtrl : kShift));
    case 'd': return withMods(Left, mods | (ss3 ? kCtrl : kShift));
    default: break;
  }
  if (!ss3) return 0;
  // The keypad in application keypad mode (VT100 "ESC O" keypad codes).
  switch (f) {
    case 'j': return withMods(KpMul, mods);
    case 'm': return withMods(KpMinus, mods);
    case 'k': return withMods(KpPlus, mods);
    case 'M': return withMods(Enter, mods);
    case 'o': return mods ? 0 : '/';
    case 'n': return mods ? 0 : '.';
    case 'l': return mods ? 0 : ',';
    case 'X': return mods ? 0 : '=';
    default: break;
  }
  if (f >= 'p' && f <= 'y') return mods ? 0 : '0' + (f - 'p');
  return 0;
}

// Splits "a;b:c;d" into numbers, taking the first of each colon group (kitty's sub-parameters);
// the second of group 2 (the event type) is returned separately. An empty field reads as 0.
struct Params {
  std::vector<long> v;
  long event = 1;
  long at(std::size_t i, long dflt) const { return i < v.size() && v[i] != 0 ? v[i] : dflt; }
};
Params parseParams(std::string_view s) {
  Params p;
  p.v.push_back(0);
  int sub = 0;
  long cur = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      cur = cur < 100000000 ? cur * 10 + (c - '0') : cur;
    } else if (c == ';') {
      if (sub == 0) p.v.back() = cur;
      else if (sub == 1 && p.v.size() == 2) p.event = cur;
      p.v.push_back(0);
      sub = 0;
      cur = 0;
      continue;
    } else if (c == ':') {
      if (sub == 0) p.v.back() = cur;
      else if (sub == 1 && p.v.size() == 2) p.event = cur;
      ++sub;
      cur = 0;
      continue;
    }
  }
  if (sub == 0) p.v.back() = cur;
  else if (sub == 1 && p.v.size() == 2) p.event = cur;
  return p;
}

int csiKey(std::string_view params, unsigned char f) {
  if (!params.empty() && (params[0] == '<' || params[0] == '=' || params[0] == '>' || params[0] == '?'))
    return 0;  // reports and mouse events, not keys
  const Params p = parseParams(params);
  const long p0 = p.at(0, 1);
  switch (f) {
    case '~':
      if (p0 == 27 && p.v.size() >= 3) return charWithMods(p.v[2], modsFrom(p.v[1]));
      return tildeKey(p0, modsFrom(p.at(1, 1)));
    case '^': return tildeKey(p0, kCtrl);
    case '$': return tildeKey(p0, kShift);
    case '@': return tildeKey(p0, kCtrl | kShift);
    case 'u':
      if (p.event == 3) return 0;  // a key release
      return charWithMods(p.v[0], modsFrom(p.at(1, 1)));
    default:
      return finalKey(f, modsFrom(p.at(1, 1)), false);
  }
}

bool isParamByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

constexpr unsigned char BEL = 0x07;

// Esc followed by one of these opens a string (ECMA-48 section 5.6): DCS "ESC P", SOS "ESC X",
// OSC "ESC ]", PM "ESC ^", APC "ESC _". Terminals answer queries with them (colours, versions,
// capabilities, kitty's graphics replies); they are never keys.
bool isStringIntro(unsigned char c) { return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_'; }

// Esc + a character: Alt + that key, for letters and digits; other characters have no Alt code.
int altKey(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return key::alt(static_cast<char>(c));
  return 0;
}

// The most bytes of a sequence or string kept while it is incomplete. No key takes nearly as many;
// what grows longer is passed over to its end without being kept, so garbage costs no memory. The
// limit counts from the sequence's first byte, so where the input happens to be split between reads
// never changes what a sequence becomes.
constexpr std::size_t kMaxSequence = 64;

}  // namespace

int KeyDecoder::escDelayFromEnv(int fallback) {
  const char* s = std::getenv("ESCDELAY");
  if (s == nullptr || *s == '\0') return fallback;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (*end != '\0' || v < 0) return fallback;
  return v > 10000 ? 10000 : static_cast<int>(v);
}

int KeyDecoder::takeKey() {
  if (keys_.empty()) return 0;
  const int k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::clear() {
  buf_.clear();
  keys_.clear();
  skip_ = Skip::None;
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  const bool waited = pending();
  const std::size_t had = buf_.size() + bytes.size();
  buf_.append(bytes);
  while (!buf_.empty()) {
    if (decodeOne(false) == Step::NeedMore) break;
  }
  // What pends waits from the moment its first byte came (a tail that only grew keeps its start);
  // what is being passed over waits from the last byte that belonged to it.
  const bool consumed = buf_.size() < had;
  if (pending() && (!waited || consumed)) pendingSince_ = nowMs;
}

int KeyDecoder::msUntilTimeout(std::int64_t nowMs) const {
  if (!pending()) return -1;
  const auto c0 = buf_.empty() ? 0 : static_cast<unsigned char>(buf_[0]);
  const auto c1 = buf_.size() > 1 ? static_cast<unsigned char>(buf_[1]) : 0;
  const auto c2 = buf_.size() > 2 ? static_cast<unsigned char>(buf_[2]) : 0;
  // Only an Esc (and Esc Esc, and Esc followed by what may be Alt + '[', 'O' or a string's
  // introducer) waits the short delay; the rest of a sequence that has clearly begun, of a string or
  // of a UTF-8 character gets the longer one.
  const bool shortWait =
      skip_ == Skip::None && c0 == ESC &&
      (buf_.size() == 1 || (buf_.size() == 2 && (c1 == ESC || c1 == '[' || c1 == 'O' || isStringIntro(c1))) ||
       (buf_.size() == 3 && c1 == ESC && (c2 == '[' || c2 == 'O')));
  const std::int64_t delay = shortWait ? opt_.escDelayMs : opt_.sequenceDelayMs;
  const std::int64_t left = pendingSince_ + delay - nowMs;
  return left <= 0 ? 0 : static_cast<int>(left > 1000000 ? 1000000 : left);
}

void KeyDecoder::expire(std::int64_t nowMs) {
  if (!pending() || msUntilTimeout(nowMs) > 0) return;
  skip_ = Skip::None;  // the end of what was passed over never came
  if (!buf_.empty()) decodeOne(true);
  while (!buf_.empty() && decodeOne(false) == Step::Done) {
  }
  if (pending()) pendingSince_ = nowMs;
}

KeyDecoder::Step KeyDecoder::consume(std::size_t len, int key) {
  buf_.erase(0, len);
  emit(key);
  return Step::Done;
}

// Decodes the key at the front of the buffer and removes its bytes. With final set the input is known
// to have paused, so an unfinished start is resolved now instead of waiting.
KeyDecoder::Step KeyDecoder::decodeOne(bool final) {
  if (skip_ != Skip::None) return skipRest();
  const auto at = [this](std::size_t i) { return static_cast<unsigned char>(buf_[i]); };
  const std::size_t n = buf_.size();
  const unsigned char c = at(0);

  if (c != ESC) {
    if (c == 0x0D) return consume(1, key::Enter);
    if (c == 0x0A) return consume(1, key::ctrl('J'));
    if (c == 0x09) return consume(1, key::Tab);
    if (c == 0x7F) return consume(1, key::Backspace);
    if (c == 0x08) return consume(1, opt_.eraseIsCtrlH ? key::Backspace : key::ctrl('H'));
    if (c == 0x00) return consume(1, key::CtrlSpace);  // Ctrl-Space and Ctrl-@ send NUL
    if (c < 0x1B) return consume(1, key::ctrl(static_cast<char>('@' + c)));
    if (c < 0x20) return consume(1, 0);  // Ctrl-\ Ctrl-] Ctrl-^ Ctrl-_ have no codes
    if (c < 0x80) return consume(1, c);
    if (opt_.latin1) {
      // Latin-1 text: the byte is the character's code point.
      const unsigned char b = c >= 0xA0 ? unicodeToCp437(c) : 0;
      return consume(1, b >= 32 ? b : 0);
    }
    // UTF-8 text: the character as the screen's code page has it, or nothing.
    const utf8::Decoded d = utf8::decode(buf_);
    if (d.status == utf8::Decoded::Incomplete) return final ? consume(n, 0) : Step::NeedMore;
    if (d.status == utf8::Decoded::Invalid) return consume(d.used, 0);
    const unsigned char b = unicodeToCp437(d.cp);
    return consume(d.used, b >= 32 ? b : 0);
  }

  // Esc: alone, doubled, in front of a sequence (Alt), or Alt + a character.
  if (n == 1) return final ? consume(1, key::Esc) : Step::NeedMore;
  std::size_t p = 1;
  int extraMods = 0;
  if (at(1) == ESC) {
    if (n == 2) return final ? consume(2, key::CtrlEsc) : Step::NeedMore;
    if (isStringIntro(at(2))) return decodeString(2, final);
    if (at(2) != '[' && at(2) != 'O') return consume(2, key::CtrlEsc);
    p = 2;
    extraMods = kAlt;
  }
  const unsigned char intro = at(p);
  if (intro == '[' || intro == 'O') return decodeSequence(p, extraMods, final);
  if (isStringIntro(intro)) return decodeString(p, final);

  // Esc + one character: Alt + that key.
  if (intro == 0x0D) return consume(2, key::CtrlEnter);  // Alt-Enter stands in for Ctrl-Enter
  if (intro >= 0x80) {
    const utf8::Decoded d = utf8::decode(std::string_view(buf_).substr(1));
    if (d.status == utf8::Decoded::Incomplete) return final ? consume(n, 0) : Step::NeedMore;
    return consume(1 + d.used, 0);
  }
  return consume(2, altKey(intro));
}

// A control sequence, CSI or SS3, whose introducer is at p (2 when Esc in front adds Alt).
KeyDecoder::Step KeyDecoder::decodeSequence(std::size_t p, int extraMods, bool final) {
  const auto at = [this](std::size_t i) { return static_cast<unsigned char>(buf_[i]); };
  const std::size_t n = buf_.size();
  const bool ss3 = at(p) == 'O';
  std::size_t i = p + 1;
  if (i >= n) {
    if (!final) return Step::NeedMore;
    // Esc '[' or Esc 'O' and nothing after it: Alt + that character.
    return consume(n, p == 1 && ss3 ? key::alt('O') : 0);
  }
  if (!ss3 && at(i) == '[') {  // Linux console F1..F5: CSI [ A..E
    if (i + 1 >= n) return final ? consume(n, 0) : Step::NeedMore;
    const unsigned char f = at(i + 1);
    const int k = f >= 'A' && f <= 'E' ? withMods(static_cast<Base>(F1 + (f - 'A')), extraMods) : 0;
    return consume(i + 2, k);
  }
  const std::size_t paramStart = i;
  const std::size_t end = std::min(n, kMaxSequence);
  while (i < end && isParamByte(at(i))) ++i;
  const std::size_t paramEnd = i;
  // rxvt ends its Shift forms with '$', which the grammar counts as an intermediate byte.
  while (i < end && isIntermediate(at(i)) && at(i) != '$') ++i;
  if (i >= end) {
    if (n > kMaxSequence) {  // too long for a key: passed over up to its final byte
      buf_.erase(0, i);
      skip_ = Skip::Sequence;
      return Step::Done;
    }
    return final ? consume(n, 0) : Step::NeedMore;
  }
  const unsigned char f = at(i);
  if (!isFinal(f) && f != '$') return consume(i, 0);  // broken off by another byte: drop the start
  const std::string_view params(buf_.data() + paramStart, paramEnd - paramStart);
  int k = 0;
  if (paramEnd == i) {  // intermediates make it something else
    if (ss3) {
      // SS3 sometimes carries the modifier as a parameter ("ESC O 5 P" or "ESC O 1;5 P").
      const Params pr = parseParams(params);
      const long m = pr.v.size() > 1 ? pr.at(1, 1) : pr.at(0, 1);
      k = finalKey(f, modsFrom(m) | extraMods, true);
    } else if (extraMods == 0) {
      k = csiKey(params, f);
    } else {
      // Esc + CSI: decode, then add Alt by looking the key up again with Alt.
      std::string withAlt(params);
      if (f == '~' || f == 'u' || (f >= 'A' && f <= 'Z')) {
        const Params pr = parseParams(params);
        if (!(f == '~' && pr.at(0, 1) == 27)) {
          const long m = pr.at(1, 1);
          const long mm = 1 + ((m - 1) | kAlt);
          withAlt = std::to_string(pr.at(0, 1)) + ";" + std::to_string(mm);
        }
      }
      k = csiKey(withAlt, f);
    }
  }
  return consume(i + 1, k);
}

// A string whose introducer is at p (2 when an Esc key came just before it). It runs to its
// terminator, ST (ESC \) or BEL: xterm ends OSC replies with either, and taking BEL for the others as
// well costs at most a Ctrl-G typed straight after Alt-Shift-P or Alt-Shift-X. A string is swallowed
// whole. Bytes no reply holds (another control character,
// an Esc that is not ST) or a pause before the terminator show that it was typed instead: Esc and the
// introducer are then Alt + that key (Esc Esc: Esc pressed twice) and what follows is read as keys.
KeyDecoder::Step KeyDecoder::decodeString(std::size_t p, bool final) {
  const auto at = [this](std::size_t i) { return static_cast<unsigned char>(buf_[i]); };
  const std::size_t n = buf_.size();
  const auto swallow = [&](std::size_t len) {
    if (p == 2) emit(key::Esc);
    return consume(len, 0);
  };
  const auto typed = [&]() { return p == 2 ? consume(2, key::CtrlEsc) : consume(2, altKey(at(1))); };
  const std::size_t end = std::min(n, kMaxSequence);
  for (std::size_t i = p + 1; i < end; ++i) {
    const unsigned char b = at(i);
    if (b == BEL) return swallow(i + 1);
    if (b == ESC) {
      if (i + 1 >= n) return final ? typed() : Step::NeedMore;
      return at(i + 1) == '\\' ? swallow(i + 2) : typed();
    }
    if (b < 0x20 || b == 0x7F) return typed();
  }
  if (n > kMaxSequence) {  // longer than anyone types at once: a reply, passed over to its end
    if (p == 2) emit(key::Esc);
    buf_.erase(0, kMaxSequence);
    skip_ = Skip::String;
    return Step::Done;
  }
  return final ? typed() : Step::NeedMore;
}

// Passes over the rest of a sequence or string too long to keep, up to and with its end: a final
// byte ends a sequence, ST or BEL a string. A byte that cannot belong to it ends it too and is read
// as input again.
KeyDecoder::Step KeyDecoder::skipRest() {
  const auto at = [this](std::size_t i) { return static_cast<unsigned char>(buf_[i]); };
  const std::size_t n = buf_.size();
  std::size_t i = 0;
  while (i < n && skip_ != Skip::None) {
    const unsigned char b = at(i);
    if (skip_ == Skip::Sequence) {
      if (isParamByte(b) || isIntermediate(b)) {
        ++i;
        continue;
      }
      if (isFinal(b)) ++i;
      skip_ = Skip::None;
    } else if (b == BEL) {
      ++i;
      skip_ = Skip::None;
    } else if (b == ESC) {
      if (i + 1 >= n) {  // ST or the start of something new: wait for the next byte
        buf_.erase(0, i);
        return Step::NeedMore;
      }
      if (at(i + 1) == '\\') i += 2;
      skip_ = Skip::None;
    } else if (b < 0x20 || b == 0x7F) {
      skip_ = Skip::None;
    } else {
      ++i;
    }
  }
  buf_.erase(0, i);
  return Step::Done;
}

}  // namespace rt
