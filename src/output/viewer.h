// The report viewer's prompts and control block, and the text display module's entry SHOWTEXT.
// SHOW_FILE itself is declared with the other output procedures (output/output.h).
#pragma once
#include <cstdint>

#include "output/view_block.h"

namespace kz7 {

// The control block handed to SHOWTEXT.
extern ViewBlock VIEW_BLOCK;

// The search prompt: the text to look for and whether capitals and small letters must match. Esc
// leaves text blank and case 0; the caller looks at the last key.
void GET_SEARCH(char (&text)[50], std::int16_t& caseSensitive);

// The jump prompt: the line to go to; Esc and Ctrl-Esc leave it unchanged.
void GET_JUMP(std::int32_t& line);

// The text display module's entry (a stub: its body is REPORT.BIX, loaded on first use).
void SHOWTEXT(unsigned char* viewBlock);

}  // namespace kz7
