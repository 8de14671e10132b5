// The control-code markers of a report text: a BEL (7) and the code byte after it stand for the
// control string that code names for the printer in use. Both the print route and the renderer
// replace them with this one scan; a marker whose BEL ends one block takes its code byte from the
// next, so the expander keeps that between blocks.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstring>
#include <string>

namespace kz7 {

inline constexpr unsigned char MARKER_BEL = 0x07;

// A page of a report ends at a form feed, unless that form feed is the code byte of a marker.
inline bool endsPage(unsigned char byte, unsigned char previous) { return byte == 0x0C && previous != MARKER_BEL; }

class MarkerExpander {
 public:
  // Copies in[0, length) to out, each marker replaced by control(code) (a const std::string&),
  // and returns the end of what was written. `out` must hold up to `limit`: two bytes of a marker
  // give at most one control string, so length / 2 + 1 of the longest control strings and the
  // plain bytes always fit in length * (longest + 1) / 2 + longest bytes.
  template <class Control>
  unsigned char* expand(const unsigned char* in, std::size_t length, unsigned char* out,
                        [[maybe_unused]] const unsigned char* limit, Control&& control) {
    for (std::size_t pos = 0; pos < length;) {
      if (pending_) {
        pending_ = false;
        const std::string& c = control(in[pos++]);
        assert(out + c.size() <= limit);
        std::memcpy(out, c.data(), c.size());
        out += c.size();
        continue;
      }
      const auto* bel = static_cast<const unsigned char*>(std::memchr(in + pos, MARKER_BEL, length - pos));
      const unsigned char* upTo = bel == nullptr ? in + length : bel;
      assert(out + (upTo - (in + pos)) <= limit);
      std::memcpy(out, in + pos, static_cast<std::size_t>(upTo - (in + pos)));
      out += upTo - (in + pos);
      pos = static_cast<std::size_t>(upTo - in);
      if (bel != nullptr) {
        pending_ = true;
        ++pos;
      }
    }
    return out;
  }
 private:
  bool pending_ = false;  // a BEL ended the last block: its code byte opens the next
};

}  // namespace kz7
