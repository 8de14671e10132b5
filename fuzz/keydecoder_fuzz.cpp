// libFuzzer target for the key decoder: the same bytes must give the same keys however they are split
// between reads, and every key must be one of the run time's key codes.
//
// Input: the first byte says how many cut positions follow (0..15), each one byte, scaled to the
// length of the rest, which is the terminal input. The input is decoded in one read, byte by byte, and
// in the pieces the cuts give, with the clock moving inside the Esc delay between pieces, so that
// every expire() in between is a look that must change nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/keydecoder.h"
#include "runtime/term/keys.h"

namespace {

using rt::KeyDecoder;

bool validKey(int k) {
  namespace key = rt::key;
  if (key::isChar(k)) return true;
  if (k >= key::Esc && k <= key::CtrlSpace) return true;
  if (k >= key::ctrl('A') && k <= key::ctrl('Z')) return true;
  if ((k >= key::alt('0') && k <= key::alt('9')) || (k >= key::alt('A') && k <= key::alt('Z'))) return true;
  for (int base : {key::F(0), key::CtrlF(0), key::AltF(0), key::ShiftF(0)})
    if (k >= base + 1 && k <= base + 12) return true;
  return false;
}

[[noreturn]] void fail(const char* what, std::string_view in) {
  std::fprintf(stderr, "key decoder: %s; input of %zu bytes:", what, in.size());
  for (unsigned char c : in) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

void take(KeyDecoder& d, std::vector<int>& keys) {
  while (d.hasKey()) keys.push_back(d.takeKey());
}

// Lets the input pause until nothing pends. Every expire resolves at least the first pending byte.
void settle(KeyDecoder& d, std::int64_t now, std::vector<int>& keys, std::string_view in) {
  for (std::size_t i = 0; i <= in.size() + 1 && d.pending(); ++i) {
    const int wait = d.msUntilTimeout(now);
    if (wait < 0) fail("pending without a time-out", in);
    now += wait;
    d.expire(now);
    take(d, keys);
    now += 1;
  }
  if (d.pending()) fail("still pending after the input paused", in);
}

std::vector<int> decode(std::string_view in, const std::vector<std::size_t>& cuts) {
  KeyDecoder d;
  std::vector<int> keys;
  std::size_t from = 0;
  const std::int64_t pieces = static_cast<std::int64_t>(cuts.size()) + 1;
  for (std::size_t j = 0; j <= cuts.size(); ++j) {
    const std::size_t to = j < cuts.size() ? cuts[j] : in.size();
    // Pieces arrive over 20 ms, inside the shortest delay (25 ms): no expire may resolve anything.
    const std::int64_t now = static_cast<std::int64_t>(j) * 20 / pieces;
    d.feed(in.substr(from, to - from), now);
    take(d, keys);
    d.expire(now);
    take(d, keys);
    from = to;
  }
  settle(d, 20, keys, in);
  for (int k : keys)
    if (!validKey(k)) fail("a key code outside the key table", in);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t ncuts = std::min<std::size_t>(data[0] & 0x0F, size - 1);
  const std::string_view in(reinterpret_cast<const char*>(data) + 1 + ncuts, size - 1 - ncuts);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < ncuts && !in.empty(); ++i) cuts.push_back(data[1 + i] * in.size() / 256);
  std::sort(cuts.begin(), cuts.end());

  const std::vector<int> whole = decode(in, {});
  if (decode(in, cuts) != whole) fail("the cut pieces give other keys than one read", in);
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < in.size(); ++i) every.push_back(i);
  if (decode(in, every) != whole) fail("byte by byte gives other keys than one read", in);
  return 0;
}
