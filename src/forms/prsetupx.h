// PRSETUPX, the control-string codec: moves the 35 control strings of a printer record between the
// stored form (length byte + blank-padded text field), the ASCII form (the stored bytes as they are)
// and the DECIMAL form (three-digit codes separated by one blank: 027 040 115).
//
// The printer form edits the display texts in CODE_TEXTS, never the record; EDIT_CODE takes one
// completed display text back into the record, CONVERT_VAR refills all 35 from the record.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "records/records.h"

namespace kz7 {

#pragma pack(push, 1)
// One display text per control string, in the numbering order of CONTROL_STRINGS, each four times as
// wide as its stored field: room for the DECIMAL form of a full field.
struct CodeTexts {
  char SETUP_TXT[160];
  char FINISHUP_TXT[160];
  char PICA_TXT[60];
  char ELITE_TXT[60];
  char COND_BEG_TXT[60];
  char COND_END_TXT[60];
  char DBW_BEG_TXT[60];
  char DBW_END_TXT[60];
  char SUPER_BEG_TXT[60];
  char SUPER_END_TXT[60];
  char SUB_BEG_TXT[60];
  char SUB_END_TXT[60];
  char ENH_BEG_TXT[60];
  char ENH_END_TXT[60];
  char EMP_BEG_TXT[60];
  char EMP_END_TXT[60];
  char ITA_BEG_TXT[60];
  char ITA_END_TXT[60];
  char UTL_TXT[60];
  char NLQ_TXT[60];
  char HSD_TXT[60];
  char UND_BEG_TXT[60];
  char UND_END_TXT[60];
  char CHR1_TXT[80];
  char CHR2_TXT[80];
  char CHR3_TXT[80];
  char CHR4_TXT[80];
  char USR1_BEG_TXT[80];
  char USR1_END_TXT[80];
  char USR2_BEG_TXT[80];
  char USR2_END_TXT[80];
  char USR3_BEG_TXT[80];
  char USR3_END_TXT[80];
  char USR4_BEG_TXT[80];
  char USR4_END_TXT[80];
};
#pragma pack(pop)

// Offsets of the display texts by control-string number (index = number - 1).
#define KZ7_TXT(NAME) static_cast<int>(offsetof(CodeTexts, NAME))
inline constexpr std::array<int, 35> CODE_TEXT_OFFSETS = {
    KZ7_TXT(SETUP_TXT),     KZ7_TXT(FINISHUP_TXT),  KZ7_TXT(PICA_TXT),      KZ7_TXT(ELITE_TXT),
    KZ7_TXT(COND_BEG_TXT),  KZ7_TXT(COND_END_TXT),  KZ7_TXT(DBW_BEG_TXT),   KZ7_TXT(DBW_END_TXT),
    KZ7_TXT(SUPER_BEG_TXT), KZ7_TXT(SUPER_END_TXT), KZ7_TXT(SUB_BEG_TXT),   KZ7_TXT(SUB_END_TXT),
    KZ7_TXT(ENH_BEG_TXT),   KZ7_TXT(ENH_END_TXT),   KZ7_TXT(EMP_BEG_TXT),   KZ7_TXT(EMP_END_TXT),
    KZ7_TXT(ITA_BEG_TXT),   KZ7_TXT(ITA_END_TXT),   KZ7_TXT(UTL_TXT),       KZ7_TXT(NLQ_TXT),
    KZ7_TXT(HSD_TXT),       KZ7_TXT(UND_BEG_TXT),   KZ7_TXT(UND_END_TXT),   KZ7_TXT(CHR1_TXT),
    KZ7_TXT(CHR2_TXT),      KZ7_TXT(CHR3_TXT),      KZ7_TXT(CHR4_TXT),      KZ7_TXT(USR1_BEG_TXT),
    KZ7_TXT(USR1_END_TXT),  KZ7_TXT(USR2_BEG_TXT),  KZ7_TXT(USR2_END_TXT),  KZ7_TXT(USR3_BEG_TXT),
    KZ7_TXT(USR3_END_TXT),  KZ7_TXT(USR4_BEG_TXT),  KZ7_TXT(USR4_END_TXT),
};
#undef KZ7_TXT

// The display texts follow one another in numbering order, each as wide as the table says.
constexpr bool codeTextsMatchTable() {
  int at = 0;
  for (std::size_t i = 0; i < CONTROL_STRINGS.size(); ++i) {
    if (CODE_TEXT_OFFSETS[i] != at) return false;
    at += CONTROL_STRINGS[i].displayWidth;
  }
  return at == static_cast<int>(sizeof(CodeTexts));
}
static_assert(codeTextsMatchTable());
static_assert(sizeof(CodeTexts) == 2 * 160 + 21 * 60 + 12 * 80);

// ---- Globals ----------------------------------------------------------------------------------------
extern CodeTexts CODE_TEXTS;     // blank at program start
extern unsigned char ASCII_MODE;  // 1: the display texts hold the ASCII form, 0: the DECIMAL form
extern char CTL_PRINTER[20];     // the printer whose control strings GETCTLSTR serves (blank at start)

// The display text of control string `number` and its width; nullptr / 0 outside 1..35.
char* codeText(int number);
int codeTextWidth(int number);

// ---- The codec --------------------------------------------------------------------------------------
// The DECIMAL form of a stored text field: one three-digit code per byte up to the last non-blank
// byte, separated by single blanks; a blank field gives an empty text.
std::string CNVT2DEC(std::string_view text);
template <std::size_t N>
std::string CNVT2DEC(const char (&text)[N]) {
  return CNVT2DEC(std::string_view(text, N));
}

// Fills `stored` (maxBytes wide) from the first `length` characters of a normalized DECIMAL text
// and sets `count` to the number of bytes converted. Codes beyond maxBytes are dropped.
void CNVRT2HEX(std::string_view decimal, int length, char* stored, int maxBytes, unsigned char& count);

// Takes the display text the user has just completed back into the record. In ASCII mode the text
// is the stored field (count unchanged). In DECIMAL mode it is checked and normalized: on an error
// the run time beeps and keeps the cursor in the field, the stored field is left blank and count
// unchanged; otherwise the display becomes the normalized text and the bytes are stored.
void EDIT_CODE(char* display, int displayWidth, char* stored, int maxBytes, unsigned char& count);
template <std::size_t D, std::size_t S>
void EDIT_CODE(char (&display)[D], char (&stored)[S], unsigned char& count) {
  EDIT_CODE(display, static_cast<int>(D), stored, static_cast<int>(S), count);
}

// Toggles ASCII_MODE and refills every display text from the printer record buffer, then redraws
// the fields of the screen on top.
void CONVERT_VAR();

// Fills the display text of control string `number` from the printer record buffer in the current
// mode (nothing outside 1..35); nothing is redrawn.
void fillCodeText(int number);

// The stored text field (trailing blanks included) of control string `number` of printer
// CTL_PRINTER, reading that printer by its key when the buffer holds another one. Empty outside 1..35.
std::string GETCTLSTR(unsigned char number);

}  // namespace kz7
