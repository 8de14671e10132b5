// Record buffers, file definitions and the KeyedFile objects of the four data files.
#include "records/records.h"

#include <algorithm>
#include <bit>
#include <type_traits>

namespace kz7 {

namespace {

// A record of blanks: every text field blank, every length byte 0. Built at compile time so that
// the buffers are blank before any code runs, whatever the order of static initialization.
template <class Record>
constexpr Record blankRecord() {
  std::array<unsigned char, sizeof(Record)> bytes{};
  std::fill(bytes.begin(), bytes.end(), static_cast<unsigned char>(' '));
  if constexpr (std::is_same_v<Record, PrnRecord>) {
    for (const ControlString& c : CONTROL_STRINGS) bytes[static_cast<std::size_t>(c.lengthOffset)] = 0;
  }
  return std::bit_cast<Record>(bytes);
}

}  // namespace

constinit PrnRecord PRN = blankRecord<PrnRecord>();
constinit PorRecord POR = blankRecord<PorRecord>();
constinit TokRecord TOK = blankRecord<TokRecord>();
constinit CfgRecord CFG = blankRecord<CfgRecord>();

#define KZ7_FIELD(Record, prefix, NAME, type)                                                     \
  rt::FieldDef {                                                                                  \
    prefix ":" #NAME, static_cast<int>(offsetof(Record, NAME)), static_cast<int>(sizeof(Record::NAME)), \
        rt::FieldType::type                                                                       \
  }
#define KZ7_PRN_PAIR(STEM) KZ7_FIELD(PrnRecord, "PRN", STEM##L, Byte), KZ7_FIELD(PrnRecord, "PRN", STEM##X, String)

const rt::FileDef& KZ7PNTR_DEF() {
  static const rt::FileDef def{
      "KZ7PNTR",
      "data/KZ7PNTR.DAT",
      static_cast<int>(sizeof(PrnRecord)),
      {
          KZ7_FIELD(PrnRecord, "PRN", ID, String),
          KZ7_PRN_PAIR(SETUP),     KZ7_PRN_PAIR(FINISHUP),  KZ7_PRN_PAIR(PICA),      KZ7_PRN_PAIR(ELITE),
          KZ7_PRN_PAIR(COND_BEG),  KZ7_PRN_PAIR(COND_END),  KZ7_PRN_PAIR(DBW_BEG),   KZ7_PRN_PAIR(DBW_END),
          KZ7_PRN_PAIR(SUPER_BEG), KZ7_PRN_PAIR(SUPER_END), KZ7_PRN_PAIR(SUB_BEG),   KZ7_PRN_PAIR(SUB_END),
          KZ7_PRN_PAIR(ENH_BEG),   KZ7_PRN_PAIR(ENH_END),   KZ7_PRN_PAIR(EMP_BEG),   KZ7_PRN_PAIR(EMP_END),
          KZ7_PRN_PAIR(ITA_BEG),   KZ7_PRN_PAIR(ITA_END),   KZ7_PRN_PAIR(UND_BEG),   KZ7_PRN_PAIR(UND_END),
          KZ7_PRN_PAIR(UTL),       KZ7_PRN_PAIR(NLQ),       KZ7_PRN_PAIR(HSD),       KZ7_PRN_PAIR(CHR1),
          KZ7_PRN_PAIR(CHR2),      KZ7_PRN_PAIR(CHR3),      KZ7_PRN_PAIR(CHR4),      KZ7_PRN_PAIR(USR1_BEG),
          KZ7_PRN_PAIR(USR1_END),  KZ7_PRN_PAIR(USR2_BEG),  KZ7_PRN_PAIR(USR2_END),  KZ7_PRN_PAIR(USR3_BEG),
          KZ7_PRN_PAIR(USR3_END),  KZ7_PRN_PAIR(USR4_BEG),  KZ7_PRN_PAIR(USR4_END),
      },
      {rt::KeyDef{"PNTR_KEY", static_cast<int>(offsetof(PrnRecord, ID)), 20, true}},
  };
  return def;
}

const rt::FileDef& KZ7PORT_DEF() {
  static const rt::FileDef def{
      "KZ7PORT",
      "data/KZ7PORT.DAT",
      static_cast<int>(sizeof(PorRecord)),
      {KZ7_FIELD(PorRecord, "POR", NAME, String)},
      {rt::KeyDef{"PORT_KEY", static_cast<int>(offsetof(PorRecord, NAME)), 4, true}},
  };
  return def;
}

// The token record's fields have no names of their own; T1 to T35 name them by number.
const rt::FileDef& KZ7TOKN_DEF() {
  static const rt::FileDef def = [] {
    static const char* const names[35] = {
        "TOK:T1",  "TOK:T2",  "TOK:T3",  "TOK:T4",  "TOK:T5",  "TOK:T6",  "TOK:T7",
        "TOK:T8",  "TOK:T9",  "TOK:T10", "TOK:T11", "TOK:T12", "TOK:T13", "TOK:T14",
        "TOK:T15", "TOK:T16", "TOK:T17", "TOK:T18", "TOK:T19", "TOK:T20", "TOK:T21",
        "TOK:T22", "TOK:T23", "TOK:T24", "TOK:T25", "TOK:T26", "TOK:T27", "TOK:T28",
        "TOK:T29", "TOK:T30", "TOK:T31", "TOK:T32", "TOK:T33", "TOK:T34", "TOK:T35"};
    rt::FileDef d{"KZ7TOKN", "data/KZ7TOKN.DAT", static_cast<int>(sizeof(TokRecord)), {}, {}};
    for (int i = 0; i < 35; ++i) d.fields.push_back(rt::FieldDef{names[i], 2 * i, 2, rt::FieldType::String});
    return d;
  }();
  return def;
}

const rt::FileDef& KZ7CNFG_DEF() {
  static const rt::FileDef def{
      "KZ7CNFG",
      "data/KZ7CNFG.DAT",
      static_cast<int>(sizeof(CfgRecord)),
      {
          KZ7_FIELD(CfgRecord, "CFG", LASTPNTR, String),
          KZ7_FIELD(CfgRecord, "CFG", PNTRA, String),
          KZ7_FIELD(CfgRecord, "CFG", PORTA, String),
          KZ7_FIELD(CfgRecord, "CFG", PNTRB, String),
          KZ7_FIELD(CfgRecord, "CFG", PORTB, String),
          KZ7_FIELD(CfgRecord, "CFG", PNTRC, String),
          KZ7_FIELD(CfgRecord, "CFG", PORTC, String),
          KZ7_FIELD(CfgRecord, "CFG", PNTRD, String),
          KZ7_FIELD(CfgRecord, "CFG", PORTD, String),
          KZ7_FIELD(CfgRecord, "CFG", USR1_LBL, String),
          KZ7_FIELD(CfgRecord, "CFG", USR2_LBL, String),
          KZ7_FIELD(CfgRecord, "CFG", USR3_LBL, String),
          KZ7_FIELD(CfgRecord, "CFG", USR4_LBL, String),
      },
      {},
  };
  return def;
}

#undef KZ7_PRN_PAIR
#undef KZ7_FIELD

rt::KeyedFile& KZ7PNTR() {
  static rt::KeyedFile file(KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&PRN));
  return file;
}

rt::KeyedFile& KZ7PORT() {
  static rt::KeyedFile file(KZ7PORT_DEF(), reinterpret_cast<unsigned char*>(&POR));
  return file;
}

rt::KeyedFile& KZ7TOKN() {
  static rt::KeyedFile file(KZ7TOKN_DEF(), reinterpret_cast<unsigned char*>(&TOK));
  return file;
}

rt::KeyedFile& KZ7CNFG() {
  static rt::KeyedFile file(KZ7CNFG_DEF(), reinterpret_cast<unsigned char*>(&CFG));
  return file;
}

}  // namespace kz7
