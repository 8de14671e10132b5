// The four data files of the program: record layouts, record buffers, file definitions and keys,
// and the table of the 35 control strings of a printer record.
//
// Every record is a packed struct whose members carry the field names of the data files; text fields
// are fixed-width and blank-padded with no terminator, numbers are single unsigned bytes. The layouts
// are the file format's record layout, so their sizes and offsets are checked at compile time below.
//
// Each file has exactly one record buffer (PRN, POR, TOK, CFG). Reads fill it, adds and rewrites
// store it. The KeyedFile objects are reached through accessor functions (KZ7PNTR() ...), which build
// them on first use, so any static initializer in any translation unit may use them safely.
#pragma once
#include <array>
#include <cstddef>

#include "runtime/keyed/keyedfile.h"

namespace kz7 {

#pragma pack(push, 1)

// Printer record: the printer name and its 35 control strings, each a byte telling how many bytes of
// the following text field are in use and the text field holding the printer command bytes.
struct PrnRecord {
  char ID[20];
  unsigned char SETUPL;
  char SETUPX[40];
  unsigned char FINISHUPL;
  char FINISHUPX[40];
  unsigned char PICAL;
  char PICAX[15];
  unsigned char ELITEL;
  char ELITEX[15];
  unsigned char COND_BEGL;
  char COND_BEGX[15];
  unsigned char COND_ENDL;
  char COND_ENDX[15];
  unsigned char DBW_BEGL;
  char DBW_BEGX[15];
  unsigned char DBW_ENDL;
  char DBW_ENDX[15];
  unsigned char SUPER_BEGL;
  char SUPER_BEGX[15];
  unsigned char SUPER_ENDL;
  char SUPER_ENDX[15];
  unsigned char SUB_BEGL;
  char SUB_BEGX[15];
  unsigned char SUB_ENDL;
  char SUB_ENDX[15];
  unsigned char ENH_BEGL;
  char ENH_BEGX[15];
  unsigned char ENH_ENDL;
  char ENH_ENDX[15];
  unsigned char EMP_BEGL;
  char EMP_BEGX[15];
  unsigned char EMP_ENDL;
  char EMP_ENDX[15];
  unsigned char ITA_BEGL;
  char ITA_BEGX[15];
  unsigned char ITA_ENDL;
  char ITA_ENDX[15];
  unsigned char UND_BEGL;
  char UND_BEGX[15];
  unsigned char UND_ENDL;
  char UND_ENDX[15];
  unsigned char UTLL;
  char UTLX[15];
  unsigned char NLQL;
  char NLQX[15];
  unsigned char HSDL;
  char HSDX[15];
  unsigned char CHR1L;
  char CHR1X[20];
  unsigned char CHR2L;
  char CHR2X[20];
  unsigned char CHR3L;
  char CHR3X[20];
  unsigned char CHR4L;
  char CHR4X[20];
  unsigned char USR1_BEGL;
  char USR1_BEGX[20];
  unsigned char USR1_ENDL;
  char USR1_ENDX[20];
  unsigned char USR2_BEGL;
  char USR2_BEGX[20];
  unsigned char USR2_ENDL;
  char USR2_ENDX[20];
  unsigned char USR3_BEGL;
  char USR3_BEGX[20];
  unsigned char USR3_ENDL;
  char USR3_ENDX[20];
  unsigned char USR4_BEGL;
  char USR4_BEGX[20];
  unsigned char USR4_ENDL;
  char USR4_ENDX[20];
};

// Port record: one DOS printer device name such as "LPT1".
struct PorRecord {
  char NAME[4];
};

// Token record (record number 1 of the token file): field n (T[n - 1]) is the two-byte marker of
// control string number n, the byte 07h followed by the byte n in the shipped file.
struct TokRecord {
  char T[35][2];
};

// Configuration record (record number 1): the printer slots A to D and the user option labels.
struct CfgRecord {
  char LASTPNTR[1];
  char PNTRA[20];
  char PORTA[4];
  char PNTRB[20];
  char PORTB[4];
  char PNTRC[20];
  char PORTC[4];
  char PNTRD[20];
  char PORTD[4];
  char USR1_LBL[15];
  char USR2_LBL[15];
  char USR3_LBL[15];
  char USR4_LBL[15];
};

#pragma pack(pop)

static_assert(sizeof(PrnRecord) == 690);
static_assert(sizeof(PorRecord) == 4);
static_assert(sizeof(TokRecord) == 70);
static_assert(sizeof(CfgRecord) == 157);

// The printer record, field by field, as the data file lays it out.
static_assert(offsetof(PrnRecord, ID) == 0);
static_assert(offsetof(PrnRecord, SETUPL) == 20);
static_assert(offsetof(PrnRecord, SETUPX) == 21);
static_assert(offsetof(PrnRecord, FINISHUPL) == 61);
static_assert(offsetof(PrnRecord, FINISHUPX) == 62);
static_assert(offsetof(PrnRecord, PICAL) == 102);
static_assert(offsetof(PrnRecord, PICAX) == 103);
static_assert(offsetof(PrnRecord, ELITEL) == 118);
static_assert(offsetof(PrnRecord, ELITEX) == 119);
static_assert(offsetof(PrnRecord, COND_BEGL) == 134);
static_assert(offsetof(PrnRecord, COND_BEGX) == 135);
static_assert(offsetof(PrnRecord, COND_ENDL) == 150);
static_assert(offsetof(PrnRecord, COND_ENDX) == 151);
static_assert(offsetof(PrnRecord, DBW_BEGL) == 166);
static_assert(offsetof(PrnRecord, DBW_BEGX) == 167);
static_assert(offsetof(PrnRecord, DBW_ENDL) == 182);
static_assert(offsetof(PrnRecord, DBW_ENDX) == 183);
static_assert(offsetof(PrnRecord, SUPER_BEGL) == 198);
static_assert(offsetof(PrnRecord, SUPER_BEGX) == 199);
static_assert(offsetof(PrnRecord, SUPER_ENDL) == 214);
static_assert(offsetof(PrnRecord, SUPER_ENDX) == 215);
static_assert(offsetof(PrnRecord, SUB_BEGL) == 230);
static_assert(offsetof(PrnRecord, SUB_BEGX) == 231);
static_assert(offsetof(PrnRecord, SUB_ENDL) == 246);
static_assert(offsetof(PrnRecord, SUB_ENDX) == 247);
static_assert(offsetof(PrnRecord, ENH_BEGL) == 262);
static_assert(offsetof(PrnRecord, ENH_BEGX) == 263);
static_assert(offsetof(PrnRecord, ENH_ENDL) == 278);
static_assert(offsetof(PrnRecord, ENH_ENDX) == 279);
static_assert(offsetof(PrnRecord, EMP_BEGL) == 294);
static_assert(offsetof(PrnRecord, EMP_BEGX) == 295);
static_assert(offsetof(PrnRecord, EMP_ENDL) == 310);
static_assert(offsetof(PrnRecord, EMP_ENDX) == 311);
static_assert(offsetof(PrnRecord, ITA_BEGL) == 326);
static_assert(offsetof(PrnRecord, ITA_BEGX) == 327);
static_assert(offsetof(PrnRecord, ITA_ENDL) == 342);
static_assert(offsetof(PrnRecord, ITA_ENDX) == 343);
static_assert(offsetof(PrnRecord, UND_BEGL) == 358);
static_assert(offsetof(PrnRecord, UND_BEGX) == 359);
static_assert(offsetof(PrnRecord, UND_ENDL) == 374);
static_assert(offsetof(PrnRecord, UND_ENDX) == 375);
static_assert(offsetof(PrnRecord, UTLL) == 390);
static_assert(offsetof(PrnRecord, UTLX) == 391);
static_assert(offsetof(PrnRecord, NLQL) == 406);
static_assert(offsetof(PrnRecord, NLQX) == 407);
static_assert(offsetof(PrnRecord, HSDL) == 422);
static_assert(offsetof(PrnRecord, HSDX) == 423);
static_assert(offsetof(PrnRecord, CHR1L) == 438);
static_assert(offsetof(PrnRecord, CHR1X) == 439);
static_assert(offsetof(PrnRecord, CHR2L) == 459);
static_assert(offsetof(PrnRecord, CHR2X) == 460);
static_assert(offsetof(PrnRecord, CHR3L) == 480);
static_assert(offsetof(PrnRecord, CHR3X) == 481);
static_assert(offsetof(PrnRecord, CHR4L) == 501);
static_assert(offsetof(PrnRecord, CHR4X) == 502);
static_assert(offsetof(PrnRecord, USR1_BEGL) == 522);
static_assert(offsetof(PrnRecord, USR1_BEGX) == 523);
static_assert(offsetof(PrnRecord, USR1_ENDL) == 543);
static_assert(offsetof(PrnRecord, USR1_ENDX) == 544);
static_assert(offsetof(PrnRecord, USR2_BEGL) == 564);
static_assert(offsetof(PrnRecord, USR2_BEGX) == 565);
static_assert(offsetof(PrnRecord, USR2_ENDL) == 585);
static_assert(offsetof(PrnRecord, USR2_ENDX) == 586);
static_assert(offsetof(PrnRecord, USR3_BEGL) == 606);
static_assert(offsetof(PrnRecord, USR3_BEGX) == 607);
static_assert(offsetof(PrnRecord, USR3_ENDL) == 627);
static_assert(offsetof(PrnRecord, USR3_ENDX) == 628);
static_assert(offsetof(PrnRecord, USR4_BEGL) == 648);
static_assert(offsetof(PrnRecord, USR4_BEGX) == 649);
static_assert(offsetof(PrnRecord, USR4_ENDL) == 669);
static_assert(offsetof(PrnRecord, USR4_ENDX) == 670);

static_assert(offsetof(PorRecord, NAME) == 0);

static_assert(offsetof(TokRecord, T) == 0 && sizeof(TokRecord::T[0]) == 2);

static_assert(offsetof(CfgRecord, LASTPNTR) == 0);
static_assert(offsetof(CfgRecord, PNTRA) == 1);
static_assert(offsetof(CfgRecord, PORTA) == 21);
static_assert(offsetof(CfgRecord, PNTRB) == 25);
static_assert(offsetof(CfgRecord, PORTB) == 45);
static_assert(offsetof(CfgRecord, PNTRC) == 49);
static_assert(offsetof(CfgRecord, PORTC) == 69);
static_assert(offsetof(CfgRecord, PNTRD) == 73);
static_assert(offsetof(CfgRecord, PORTD) == 93);
static_assert(offsetof(CfgRecord, USR1_LBL) == 97);
static_assert(offsetof(CfgRecord, USR2_LBL) == 112);
static_assert(offsetof(CfgRecord, USR3_LBL) == 127);
static_assert(offsetof(CfgRecord, USR4_LBL) == 142);

// ---- Record buffers ---------------------------------------------------------------------------------
// At program start every text field is blank and every length byte 0.
extern PrnRecord PRN;
extern PorRecord POR;
extern TokRecord TOK;
extern CfgRecord CFG;

// A printer slot of the configuration record: slot 1 is A, 2 B, 3 C; any other number is D.
struct CfgSlot {
  char* printer;  // CFG:PNTRA ... PNTRD, 20 bytes
  char* port;     // CFG:PORTA ... PORTD, 4 bytes
};
inline CfgSlot cfgSlot(int slot) {
  switch (slot) {
    case 1: return {CFG.PNTRA, CFG.PORTA};
    case 2: return {CFG.PNTRB, CFG.PORTB};
    case 3: return {CFG.PNTRC, CFG.PORTC};
    default: return {CFG.PNTRD, CFG.PORTD};
  }
}

// ---- Files and keys ---------------------------------------------------------------------------------
// Key numbers of KeyedFile calls: the printer file's only key is PRN:PNTR_KEY on PRN.ID (20 bytes),
// the port file's only key is POR:PORT_KEY on POR.NAME (4 bytes); both ignore letter case and allow
// no duplicates. The token and configuration files have no key.
constexpr int PNTR_KEY = 1;
constexpr int PORT_KEY = 1;

// File definitions (short name, path, record length, fields, keys).
const rt::FileDef& KZ7PNTR_DEF();
const rt::FileDef& KZ7PORT_DEF();
const rt::FileDef& KZ7TOKN_DEF();
const rt::FileDef& KZ7CNFG_DEF();

// The data files, each bound to its record buffer. Built on first use; open from G_OPENFILES to the
// end of the program.
rt::KeyedFile& KZ7PNTR();
rt::KeyedFile& KZ7PORT();
rt::KeyedFile& KZ7TOKN();
rt::KeyedFile& KZ7CNFG();

// Opens the four data files shared at start-up, creating or repairing them where it can; stops the
// program with the file's error text where it cannot.
void G_OPENFILES();

// ---- Control strings --------------------------------------------------------------------------------
// The 35 control strings of a printer record, by number. The number is the argument of GETCTLSTR,
// the position of the control string's token in TOK and the token the test report carries for it.
// The numbering differs from the record order: the underline pair comes right after italics in the
// record but has the numbers 22 and 23, after high speed.
struct ControlString {
  int number;               // 1..35
  const char* feature;      // label of the control string on the printer form
  const char* lengthField;  // "SETUPL": bytes in use (written only by DECIMAL entry)
  const char* textField;    // "SETUPX": the command bytes, blank-padded
  int lengthOffset;         // offset of the length byte in PrnRecord
  int textOffset;           // offset of the text field in PrnRecord
  int bytes;                // width of the text field: 15, 20 or 40
  int displayWidth;         // width of its display text: 60, 80 or 160
  const char* displayName;  // the display text in CODE_TEXTS ("SETUP_TXT")
};

#define KZ7_CTL(n, feature, STEM, bytes)                                                       \
  ControlString {                                                                              \
    n, feature, #STEM "L", #STEM "X", static_cast<int>(offsetof(PrnRecord, STEM##L)),          \
        static_cast<int>(offsetof(PrnRecord, STEM##X)), bytes, 4 * (bytes), #STEM "_TXT"       \
  }
inline constexpr std::array<ControlString, 35> CONTROL_STRINGS = {
    KZ7_CTL(1, "Setup String", SETUP, 40),
    KZ7_CTL(2, "Finishup String", FINISHUP, 40),
    KZ7_CTL(3, "Pica", PICA, 15),
    KZ7_CTL(4, "Elite", ELITE, 15),
    KZ7_CTL(5, "Condensed, begin", COND_BEG, 15),
    KZ7_CTL(6, "Condensed, end", COND_END, 15),
    KZ7_CTL(7, "Double Width, begin", DBW_BEG, 15),
    KZ7_CTL(8, "Double Width, end", DBW_END, 15),
    KZ7_CTL(9, "Super-script, begin", SUPER_BEG, 15),
    KZ7_CTL(10, "Super-script, end", SUPER_END, 15),
    KZ7_CTL(11, "Sub-script, begin", SUB_BEG, 15),
    KZ7_CTL(12, "Sub-script, end", SUB_END, 15),
    KZ7_CTL(13, "Enhanced, begin", ENH_BEG, 15),
    KZ7_CTL(14, "Enhanced, end", ENH_END, 15),
    KZ7_CTL(15, "Emphasized, begin", EMP_BEG, 15),
    KZ7_CTL(16, "Emphasized, end", EMP_END, 15),
    KZ7_CTL(17, "Italics, begin", ITA_BEG, 15),
    KZ7_CTL(18, "Italics, end", ITA_END, 15),
    KZ7_CTL(19, "Utility", UTL, 15),
    KZ7_CTL(20, "NLQ", NLQ, 15),
    KZ7_CTL(21, "High Speed", HSD, 15),
    KZ7_CTL(22, "Underline, begin", UND_BEG, 15),
    KZ7_CTL(23, "Underline, end", UND_END, 15),
    KZ7_CTL(24, "User Language 1", CHR1, 20),
    KZ7_CTL(25, "Language 2", CHR2, 20),
    KZ7_CTL(26, "Language 3", CHR3, 20),
    KZ7_CTL(27, "Language 4", CHR4, 20),
    KZ7_CTL(28, "User option 1, begin", USR1_BEG, 20),
    KZ7_CTL(29, "User option 1, end", USR1_END, 20),
    KZ7_CTL(30, "User option 2, begin", USR2_BEG, 20),
    KZ7_CTL(31, "User option 2, end", USR2_END, 20),
    KZ7_CTL(32, "User option 3, begin", USR3_BEG, 20),
    KZ7_CTL(33, "User option 3, end", USR3_END, 20),
    KZ7_CTL(34, "User option 4, begin", USR4_BEG, 20),
    KZ7_CTL(35, "User option 4, end", USR4_END, 20),
};
#undef KZ7_CTL

constexpr bool controlStringsConsistent() {
  for (std::size_t i = 0; i < CONTROL_STRINGS.size(); ++i) {
    const ControlString& c = CONTROL_STRINGS[i];
    if (c.number != static_cast<int>(i) + 1) return false;
    if (c.textOffset != c.lengthOffset + 1) return false;
    if (c.textOffset + c.bytes > static_cast<int>(sizeof(PrnRecord))) return false;
  }
  return true;
}
static_assert(controlStringsConsistent());

// The control string with that number, nullptr outside 1..35.
constexpr const ControlString* controlString(int number) {
  return number >= 1 && number <= static_cast<int>(CONTROL_STRINGS.size()) ? &CONTROL_STRINGS[number - 1]
                                                                         : nullptr;
}

// The length byte and the text field of a control string in a printer record.
inline unsigned char& ctlLength(PrnRecord& r, const ControlString& c) {
  return reinterpret_cast<unsigned char*>(&r)[c.lengthOffset];
}
inline char* ctlText(PrnRecord& r, const ControlString& c) {
  return reinterpret_cast<char*>(&r) + c.textOffset;
}
inline const char* ctlText(const PrnRecord& r, const ControlString& c) {
  return reinterpret_cast<const char*>(&r) + c.textOffset;
}

}  // namespace kz7
