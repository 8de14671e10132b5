// The colours of the program's windows, by name. An attribute byte is background x 16 + foreground
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 7 light grey, 8 dark grey, 0xC light red,
// 0xD light magenta, 0xE yellow, 0xF white); bit 7 makes the foreground blink.
#pragma once

namespace rt::colour {

constexpr int DarkGreyOnBlack = 0x08;  // the shadow of a window: the characters beneath kept
constexpr int LightMagentaOnBlue = 0x1D;
constexpr int WhiteOnBlue = 0x1F;
constexpr int RedOnGreen = 0x24;
constexpr int WhiteOnGreen = 0x2F;
constexpr int YellowOnCyan = 0x3E;
constexpr int WhiteOnCyan = 0x3F;
constexpr int LightGreyOnRed = 0x47;
constexpr int YellowOnRed = 0x4E;
constexpr int WhiteOnRed = 0x4F;
constexpr int LightRedOnMagenta = 0x5C;
constexpr int WhiteOnMagenta = 0x5F;
constexpr int BlackOnLightGrey = 0x70;
constexpr int BlueOnLightGrey = 0x71;
constexpr int WhiteOnLightGrey = 0x7F;
constexpr int Blinking = 0x80;  // added to a colour: its foreground blinks
constexpr int BlinkingLightRedOnBlack = 0x8C;

}  // namespace rt::colour
