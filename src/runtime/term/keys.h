// Key codes of the run time. Printable keys are their character code (32..255); every other key has
// a code from 0x100 on. The program compares key codes only through these names.
#pragma once

namespace rt::key {

constexpr int Esc = 0x100;
constexpr int Enter = 0x101;
constexpr int Backspace = 0x102;
constexpr int Tab = 0x103;
constexpr int PrtSc = 0x104;  // keypad *
constexpr int Home = 0x105;
constexpr int Up = 0x106;
constexpr int PgUp = 0x107;
constexpr int KpMinus = 0x108;
constexpr int Left = 0x109;
constexpr int Right = 0x10A;
constexpr int KpPlus = 0x10B;
constexpr int End = 0x10C;
constexpr int Down = 0x10D;
constexpr int PgDn = 0x10E;
constexpr int Ins = 0x10F;
constexpr int Del = 0x110;
constexpr int ShiftEsc = 0x111;
constexpr int ShiftEnter = 0x112;
constexpr int ShiftBackspace = 0x113;
constexpr int ShiftTab = 0x114;
constexpr int ShiftKpMinus = 0x115;
constexpr int ShiftKpPlus = 0x116;
constexpr int CtrlEsc = 0x117;
constexpr int CtrlEnter = 0x118;
constexpr int CtrlBackspace = 0x119;
constexpr int CtrlPrtSc = 0x11A;
constexpr int CtrlHome = 0x11B;
constexpr int CtrlPgUp = 0x11C;
constexpr int CtrlLeft = 0x11D;
constexpr int CtrlRight = 0x11E;
constexpr int CtrlEnd = 0x11F;
constexpr int CtrlPgDn = 0x120;
constexpr int ShiftSpace = 0x121;
constexpr int CtrlSpace = 0x122;

constexpr int ctrl(char letter) { return 0x200 + (letter >= 'a' && letter <= 'z' ? letter - 32 : letter); }
constexpr int alt(char c) { return 0x400 + (c >= 'a' && c <= 'z' ? c - 32 : c); }
constexpr int F(int n) { return 0x800 + n; }       // F1..F12
constexpr int CtrlF(int n) { return 0xA00 + n; }   // Ctrl-F1..Ctrl-F12
constexpr int AltF(int n) { return 0xC00 + n; }    // Alt-F1..Alt-F12
constexpr int ShiftF(int n) { return 0xE00 + n; }  // Shift-F1..Shift-F12

constexpr int F1 = F(1);
constexpr int F4 = F(4);
constexpr int F10 = F(10);
constexpr int ShiftF1 = ShiftF(1);

// A character key: codes 32..255 (the screen's code page).
constexpr bool isChar(int k) { return k >= 32 && k <= 255; }

}  // namespace rt::key
