// The report viewer: SHOW_FILE and its two prompts, and the text display module's entry SHOWTEXT.
#pragma once
#include <cstdint>
#include <string_view>

#include "output/view_block.h"

namespace kz7 {

// The control block handed to SHOWTEXT.
extern ViewBlock VIEW_BLOCK;

// Shows a text file (the report text file) with scrolling, sideways movement, search and jump to a
// line. mode 2: in a window; anything else: full screen. Trailing blanks of name are not part of it.
void SHOW_FILE(std::string_view name, int mode);

// The search prompt: the text to look for and whether capitals and small letters must match. Esc
// leaves text blank and case 0; the caller looks at the last key.
void GET_SEARCH(char (&text)[50], std::int16_t& caseSensitive);

// The jump prompt: the line to go to; Esc and Ctrl-Esc leave it unchanged.
void GET_JUMP(std::int32_t& line);

// The text display module's entry (a stub: its body is REPORT.BIX, loaded on first use).
void SHOWTEXT(unsigned char* viewBlock);

}  // namespace kz7
