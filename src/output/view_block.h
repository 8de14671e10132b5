// VIEW_BLOCK: the 266-byte control block that the report viewer and the text display module share.
//
// The layout is fixed byte by byte (integers little-endian, texts blank-padded without a terminator),
// because the module is a separate body file built on its own: both sides include this header and
// nothing else of each other. Header only; no code of the program.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kz7 {

static_assert(std::endian::native == std::endian::little, "the control block's integers are little-endian");

#pragma pack(push, 1)
struct ViewBlock {
  char VIEW_FILE[50];  // name of the file to show
  std::uint8_t reserved1;
  std::int16_t VIEW_TOP;   // screen row of the first text line (1-based)
  std::int16_t VIEW_LEFT;  // screen column of the first text column
  std::int16_t VIEW_ROWS;  // text rows
  std::int16_t VIEW_COLS;  // text columns
  std::int16_t VIEW_FORE;  // text foreground 0-15, 16 added for blink
  std::int16_t VIEW_BACK;  // text background 0-7
  std::int16_t word63;     // the module's
  std::int16_t word65;     // the module's
  std::int16_t word67;     // the module's
  std::int16_t VIEW_CMD;   // command code (viewcmd below)
  char VIEW_FIND[50];      // search text
  std::uint8_t reserved121;
  std::int16_t VIEW_CASE;    // 1: the search tells capitals from small letters
  std::int32_t VIEW_HOLD;    // the module's: lines it can hold, in units of 1024 (10240 given)
  std::int16_t word128;      // the module's
  std::int32_t VIEW_LINE;    // line at the top of the view; before a jump, the target line
  std::int16_t VIEW_COLUMN;  // column at the left edge of the view
  std::int32_t VIEW_LAST;    // VIEW_LINE at which Down stops
  std::int32_t long140;      // the module's
  std::int32_t VIEW_BASE;    // VIEW_LINE at which Up stops
  std::int32_t VIEW_LINES;   // largest line a jump may go to
  std::int32_t long152[3];   // the module's
  char VIEW_END_TEXT[50];    // the end of the file, to sit in a single-line rule
  std::uint8_t reserved214;
  char VIEW_STOP_TEXT[50];  // a file too large to be shown whole, to sit in a double-line rule
  std::uint8_t reserved265;
};
#pragma pack(pop)

static_assert(sizeof(ViewBlock) == 266);
static_assert(offsetof(ViewBlock, VIEW_FILE) == 0);
static_assert(offsetof(ViewBlock, reserved1) == 50);
static_assert(offsetof(ViewBlock, VIEW_TOP) == 51);
static_assert(offsetof(ViewBlock, VIEW_LEFT) == 53);
static_assert(offsetof(ViewBlock, VIEW_ROWS) == 55);
static_assert(offsetof(ViewBlock, VIEW_COLS) == 57);
static_assert(offsetof(ViewBlock, VIEW_FORE) == 59);
static_assert(offsetof(ViewBlock, VIEW_BACK) == 61);
static_assert(offsetof(ViewBlock, word63) == 63);
static_assert(offsetof(ViewBlock, word65) == 65);
static_assert(offsetof(ViewBlock, word67) == 67);
static_assert(offsetof(ViewBlock, VIEW_CMD) == 69);
static_assert(offsetof(ViewBlock, VIEW_FIND) == 71);
static_assert(offsetof(ViewBlock, reserved121) == 121);
static_assert(offsetof(ViewBlock, VIEW_CASE) == 122);
static_assert(offsetof(ViewBlock, VIEW_HOLD) == 124);
static_assert(offsetof(ViewBlock, word128) == 128);
static_assert(offsetof(ViewBlock, VIEW_LINE) == 130);
static_assert(offsetof(ViewBlock, VIEW_COLUMN) == 134);
static_assert(offsetof(ViewBlock, VIEW_LAST) == 136);
static_assert(offsetof(ViewBlock, long140) == 140);
static_assert(offsetof(ViewBlock, VIEW_BASE) == 144);
static_assert(offsetof(ViewBlock, VIEW_LINES) == 148);
static_assert(offsetof(ViewBlock, long152) == 152);
static_assert(offsetof(ViewBlock, VIEW_END_TEXT) == 164);
static_assert(offsetof(ViewBlock, reserved214) == 214);
static_assert(offsetof(ViewBlock, VIEW_STOP_TEXT) == 215);
static_assert(offsetof(ViewBlock, reserved265) == 265);

// Command codes written to VIEW_CMD before each call of the module.
namespace viewcmd {
constexpr std::int16_t Start = 0;    // open VIEW_FILE and show its beginning
constexpr std::int16_t Finish = -1;  // close the file
constexpr std::int16_t Home = 1;
constexpr std::int16_t End = 2;
constexpr std::int16_t Jump = 3;  // to line VIEW_LINE
constexpr std::int16_t Up = 4;
constexpr std::int16_t Down = 5;
constexpr std::int16_t PageUp = 6;
constexpr std::int16_t PageDown = 7;
constexpr std::int16_t FarLeft = 11;
constexpr std::int16_t FarRight = 12;
constexpr std::int16_t Left = 14;
constexpr std::int16_t Right = 15;
constexpr std::int16_t Search = 21;  // VIEW_FIND, honouring VIEW_CASE
constexpr std::int16_t SearchNext = 22;
constexpr std::int16_t SearchPrevious = 23;
}  // namespace viewcmd

// Lines the module can hold, in units of 1024 lines, as the program hands it over.
constexpr std::int32_t kViewHold = 10240;

// The block as the program starts it: texts blank, the module's words at their first values, and the
// module's two texts for the end of the file and for a file too large to be shown whole.
inline ViewBlock initialViewBlock() {
  ViewBlock b;
  std::memset(&b, 0, sizeof b);
  std::memset(b.VIEW_FILE, ' ', sizeof b.VIEW_FILE);
  std::memset(b.VIEW_FIND, ' ', sizeof b.VIEW_FIND);
  b.word63 = 7;
  b.word65 = 1;
  b.VIEW_HOLD = kViewHold;
  // Bytes 180 and 195 are the T-pieces of a single line, 181 and 198 those of a double line meeting a
  // single one (code page 437), so each text can sit in a horizontal rule.
  const char end[] = "\xB4 End of Report \xC3";
  const char stop[] = "\xB5 PREMATURE END -- Report too large to display \xC6";
  std::memset(b.VIEW_END_TEXT, ' ', sizeof b.VIEW_END_TEXT);
  std::memcpy(b.VIEW_END_TEXT, end, sizeof end - 1);
  std::memset(b.VIEW_STOP_TEXT, ' ', sizeof b.VIEW_STOP_TEXT);
  std::memcpy(b.VIEW_STOP_TEXT, stop, sizeof stop - 1);
  return b;
}

}  // namespace kz7
