#include "runtime/term/keydecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/term/keys.h"

namespace {

using namespace rt;

std::vector<int> drain(KeyDecoder& d) {
  std::vector<int> out;
  while (d.hasKey()) out.push_back(d.takeKey());
  return out;
}

// Decodes a whole burst as it would arrive in one read, then lets the input pause.
std::vector<int> decode(const std::string& bytes, KeyDecoder::Options opt = {}) {
  KeyDecoder d(opt);
  d.feed(bytes, 1000);
  d.expire(1000 + 10000);
  EXPECT_FALSE(d.pending());
  return drain(d);
}

struct Case {
  const char* form;  // which terminal sends it
  std::string bytes;
  std::vector<int> keys;
};

std::string show(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == 0x1B) o += "ESC ";
    else if (c < 32 || c >= 127) o += "\\x" + std::to_string(c) + " ";
    else o += static_cast<char>(c);
  }
  return o;
}

void runTable(const std::vector<Case>& table) {
  for (const Case& c : table) EXPECT_EQ(decode(c.bytes), c.keys) << c.form << ": " << show(c.bytes);
}

const std::string E = "\x1b";

TEST(KeyDecoder, PlainAndControlBytes) {
  runTable({
      {"letter", "a", {'a'}},
      {"upper", "Z", {'Z'}},
      {"space", " ", {' '}},
      {"tilde", "~", {'~'}},
      {"Enter", "\r", {key::Enter}},
      {"Ctrl-J", "\n", {key::ctrl('J')}},
      {"Tab", "\t", {key::Tab}},
      {"Backspace", "\x7f", {key::Backspace}},
      {"Ctrl-H", "\x08", {key::ctrl('H')}},
      {"Ctrl-A", "\x01", {key::ctrl('A')}},
      {"Ctrl-S (flow control is off)", "\x13", {key::ctrl('S')}},
      {"Ctrl-Z", "\x1a", {key::ctrl('Z')}},
      {"Ctrl-Space", std::string(1, '\0'), {key::CtrlSpace}},
      {"Ctrl-\\ has no code", "\x1c", {}},
      {"several", "ab\r", {'a', 'b', key::Enter}},
  });
}

TEST(KeyDecoder, EraseCharacterDecidesWhatCtrlHMeans) {
  KeyDecoder::Options o;
  o.eraseIsCtrlH = true;
  EXPECT_EQ(decode("\x08", o), std::vector<int>{key::Backspace});
  EXPECT_EQ(decode("\x7f", o), std::vector<int>{key::Backspace});
}

TEST(KeyDecoder, Utf8TextBecomesCodePage437) {
  runTable({
      {"e acute", "\xC3\xA9", {0x82}},
      {"u umlaut", "\xC3\xBC", {0x81}},
      {"pound", "\xC2\xA3", {0x9C}},
      {"sharp s", "\xC3\x9F", {0xE1}},
      {"box drawing", "\xE2\x95\x94", {0xC9}},
      {"euro: no byte, dropped", "\xE2\x82\xAC", {}},
      {"emoji: dropped", "\xF0\x9F\x98\x80x", {'x'}},
      {"stray continuation byte", "\x80y", {'y'}},
      {"no-break space", "\xC2\xA0", {0xFF}},
  });
}

// A terminal set up for Latin-1 sends one byte a character.
TEST(KeyDecoder, Latin1TextBecomesCodePage437) {
  KeyDecoder::Options o;
  o.latin1 = true;
  EXPECT_EQ(decode("\xE9\xFC\xA3\xDF", o), (std::vector<int>{0x82, 0x81, 0x9C, 0xE1}));
  EXPECT_EQ(decode("\xA4x\x85", o), std::vector<int>{'x'}) << "no code page byte, or a C1 control: dropped";
  EXPECT_EQ(decode("\x1b[A", o), std::vector<int>{key::Up});
}

TEST(KeyDecoder, CursorAndEditingKeys) {
  runTable({
      {"xterm normal", E + "[A", {key::Up}},
      {"xterm normal", E + "[B", {key::Down}},
      {"xterm normal", E + "[C", {key::Right}},
      {"xterm normal", E + "[D", {key::Left}},
      {"xterm application", E + "OA", {key::Up}},
      {"xterm application", E + "OB", {key::Down}},
      {"xterm application", E + "OC", {key::Right}},
      {"xterm application", E + "OD", {key::Left}},
      {"xterm", E + "[H", {key::Home}},
      {"xterm", E + "[F", {key::End}},
      {"xterm application", E + "OH", {key::Home}},
      {"xterm application", E + "OF", {key::End}},
      {"VT220 / screen", E + "[1~", {key::Home}},
      {"VT220 / screen", E + "[4~", {key::End}},
      {"rxvt", E + "[7~", {key::Home}},
      {"rxvt", E + "[8~", {key::End}},
      {"VT220", E + "[2~", {key::Ins}},
      {"VT220", E + "[3~", {key::Del}},
      {"VT220", E + "[5~", {key::PgUp}},
      {"VT220", E + "[6~", {key::PgDn}},
      {"xterm", E + "[Z", {key::ShiftTab}},
      {"Shift-Up has no code of its own", E + "[1;2A", {key::Up}},
      {"Shift-Down", E + "[1;2B", {key::Down}},
      {"Shift-Del", E + "[3;2~", {key::Del}},
      {"xterm Ctrl-Left", E + "[1;5D", {key::CtrlLeft}},
      {"xterm Ctrl-Right", E + "[1;5C", {key::CtrlRight}},
      {"xterm Ctrl-Home", E + "[1;5H", {key::CtrlHome}},
      {"xterm Ctrl-End", E + "[1;5F", {key::CtrlEnd}},
      {"VT220 Ctrl-Home", E + "[1;5~", {key::CtrlHome}},
      {"VT220 Ctrl-End", E + "[4;5~", {key::CtrlEnd}},
      {"xterm Ctrl-PgUp", E + "[5;5~", {key::CtrlPgUp}},
      {"xterm Ctrl-PgDn", E + "[6;5~", {key::CtrlPgDn}},
      {"Ctrl-Shift-Left", E + "[1;6D", {key::CtrlLeft}},
      {"Ctrl-Up: no code", E + "[1;5A", {}},
      {"Alt-Left: no code", E + "[1;3D", {}},
      {"Caps Lock bit ignored (kitty)", E + "[1;69D", {key::CtrlLeft}},
      {"rxvt Ctrl-PgUp", E + "[5^", {key::CtrlPgUp}},
      {"rxvt Ctrl-PgDn", E + "[6^", {key::CtrlPgDn}},
      {"rxvt Ctrl-Home", E + "[7^", {key::CtrlHome}},
      {"rxvt Ctrl-End", E + "[8^", {key::CtrlEnd}},
      {"rxvt Shift-Home", E + "[7$", {key::Home}},
      {"rxvt Shift-Up", E + "[a", {key::Up}},
      {"rxvt Ctrl-Left", E + "Od", {key::CtrlLeft}},
      {"rxvt Ctrl-Right", E + "Oc", {key::CtrlRight}},
      {"rxvt Alt-Right (Esc prefix): no code", E + E + "[C", {}},
  });
}

TEST(KeyDecoder, FunctionKeys) {
  std::vector<Case> t = {
      {"xterm", E + "OP", {key::F(1)}},
      {"xterm", E + "OQ", {key::F(2)}},
      {"xterm", E + "OR", {key::F(3)}},
      {"xterm", E + "OS", {key::F(4)}},
      {"kitty", E + "[P", {key::F(1)}},
      {"VT220 / rxvt", E + "[11~", {key::F(1)}},
      {"VT220 / rxvt", E + "[12~", {key::F(2)}},
      {"VT220 / rxvt", E + "[13~", {key::F(3)}},
      {"VT220 / rxvt", E + "[14~", {key::F(4)}},
      {"Linux console", E + "[[A", {key::F(1)}},
      {"Linux console", E + "[[E", {key::F(5)}},
      {"xterm Shift-F1", E + "[1;2P", {key::ShiftF(1)}},
      {"xterm Ctrl-F2", E + "[1;5Q", {key::CtrlF(2)}},
      {"xterm Alt-F3", E + "[1;3R", {key::AltF(3)}},
      {"old xterm Ctrl-F4", E + "O5S", {key::CtrlF(4)}},
      {"SS3 with parameters", E + "O1;2P", {key::ShiftF(1)}},
      {"rxvt Ctrl-F1", E + "[11^", {key::CtrlF(1)}},
      {"rxvt Alt-F1 (Esc prefix)", E + E + "[11~", {key::AltF(1)}},
      {"rxvt Alt-F1 (Esc prefix, SS3)", E + E + "OP", {key::AltF(1)}},
      {"Ctrl-Alt-F1 counts as Alt", E + "[1;7P", {key::AltF(1)}},
  };
  const int tilde[] = {15, 17, 18, 19, 20, 21, 23, 24};
  for (int i = 0; i < 8; ++i) {
    const int f = 5 + i;
    const std::string n = std::to_string(tilde[i]);
    t.push_back({"xterm", E + "[" + n + "~", {key::F(f)}});
    t.push_back({"xterm Shift", E + "[" + n + ";2~", {key::ShiftF(f)}});
    t.push_back({"xterm Ctrl", E + "[" + n + ";5~", {key::CtrlF(f)}});
    t.push_back({"xterm Alt", E + "[" + n + ";3~", {key::AltF(f)}});
  }
  runTable(t);
}

TEST(KeyDecoder, Keypad) {
  runTable({
      {"application keypad *", E + "Oj", {key::PrtSc}},
      {"application keypad -", E + "Om", {key::KpMinus}},
      {"application keypad +", E + "Ok", {key::KpPlus}},
      {"Shift keypad -", E + "O2m", {key::ShiftKpMinus}},
      {"Shift keypad +", E + "O2k", {key::ShiftKpPlus}},
      {"Ctrl keypad *", E + "O5j", {key::CtrlPrtSc}},
      {"keypad Enter", E + "OM", {key::Enter}},
      {"keypad digits", E + "Op" + E + "Oy", {'0', '9'}},
      {"keypad / and .", E + "Oo" + E + "On", {'/', '.'}},
      {"kitty keypad *", E + "[57411u", {key::PrtSc}},
      {"kitty keypad -", E + "[57412u", {key::KpMinus}},
      {"kitty Shift keypad +", E + "[57413;2u", {key::ShiftKpPlus}},
      {"kitty Shift keypad -", E + "[57412;2u", {key::ShiftKpMinus}},
      {"kitty keypad 7", E + "[57406u", {'7'}},
      {"kitty keypad Home", E + "[57423u", {key::Home}},
      {"kitty Ctrl keypad PgDn", E + "[57422;5u", {key::CtrlPgDn}},
      {"numeric keypad off", "*-+", {'*', '-', '+'}},
      {"tmux 3.3 Shift keypad -", E + "[1106350;2u", {key::ShiftKpMinus}},
      {"tmux 3.3 Shift keypad +", E + "[1106354;2u", {key::ShiftKpPlus}},
      {"tmux 3.3 Ctrl keypad *", E + "[1106349;5u", {key::CtrlPrtSc}},
  });
}

TEST(KeyDecoder, ExtendedKeyProtocols) {
  runTable({
      {"kitty Ctrl-Enter", E + "[13;5u", {key::CtrlEnter}},
      {"kitty Shift-Enter", E + "[13;2u", {key::ShiftEnter}},
      {"kitty Esc", E + "[27u", {key::Esc}},
      {"kitty Ctrl-Esc", E + "[27;5u", {key::CtrlEsc}},
      {"kitty Shift-Esc", E + "[27;2u", {key::ShiftEsc}},
      {"kitty Ctrl-Space", E + "[32;5u", {key::CtrlSpace}},
      {"kitty Shift-Space", E + "[32;2u", {key::ShiftSpace}},
      {"kitty Shift-Tab", E + "[9;2u", {key::ShiftTab}},
      {"kitty Ctrl-Backspace", E + "[127;5u", {key::CtrlBackspace}},
      {"kitty Shift-Backspace", E + "[127;2u", {key::ShiftBackspace}},
      {"kitty Ctrl-I (not Tab)", E + "[105;5u", {key::ctrl('I')}},
      {"kitty Ctrl-J", E + "[106;5u", {key::ctrl('J')}},
      {"kitty Ctrl-M (not Enter)", E + "[109;5u", {key::ctrl('M')}},
      {"kitty Ctrl-Shift-S", E + "[115;6u", {key::ctrl('S')}},
      {"kitty Alt-x", E + "[120;3u", {key::alt('X')}},
      {"kitty Alt-7", E + "[55;3u", {key::alt('7')}},
      {"kitty Ctrl-a with Num Lock", E + "[97;133u", {key::ctrl('A')}},
      {"kitty Ctrl-a with Caps Lock", E + "[97;69u", {key::ctrl('A')}},
      {"kitty sub-parameters", E + "[97:65;5u", {key::ctrl('A')}},
      {"kitty repeat event", E + "[97;5:2u", {key::ctrl('A')}},
      {"kitty release event dropped", E + "[97;5:3u", {}},
      {"kitty Alt-Enter", E + "[13;3u", {key::CtrlEnter}},
      {"kitty Ctrl-1: no code", E + "[49;5u", {}},
      {"modifyOtherKeys Ctrl-Enter", E + "[27;5;13~", {key::CtrlEnter}},
      {"modifyOtherKeys Shift-Enter", E + "[27;2;13~", {key::ShiftEnter}},
      {"modifyOtherKeys Ctrl-Esc", E + "[27;5;27~", {key::CtrlEsc}},
      {"modifyOtherKeys Shift-Esc", E + "[27;2;27~", {key::ShiftEsc}},
      {"modifyOtherKeys Ctrl-Space", E + "[27;5;32~", {key::CtrlSpace}},
      {"modifyOtherKeys Shift-Space", E + "[27;2;32~", {key::ShiftSpace}},
      {"modifyOtherKeys Ctrl-Tab: no code", E + "[27;5;9~", {}},
      {"modifyOtherKeys Ctrl-I", E + "[27;5;105~", {key::ctrl('I')}},
      {"modifyOtherKeys Shift-a", E + "[27;2;97~", {'A'}},
      {"modifyOtherKeys Shift-!", E + "[27;2;33~", {'!'}},
      {"modifyOtherKeys Alt-q", E + "[27;3;113~", {key::alt('Q')}},
      {"modifyOtherKeys Ctrl-Backspace", E + "[27;5;127~", {key::CtrlBackspace}},
      {"modifyOtherKeys e acute", E + "[27;1;233~", {0x82}},
  });
}

TEST(KeyDecoder, AltKeysAndFallbacks) {
  runTable({
      {"Alt-x", E + "x", {key::alt('X')}},
      {"Alt-Shift-X", E + "X", {key::alt('X')}},
      {"Alt-5", E + "5", {key::alt('5')}},
      {"Alt-P is not a device control string", E + "Pq", {key::alt('P'), 'q'}},
      {"Alt-Enter acts as Ctrl-Enter", E + "\r", {key::CtrlEnter}},
      {"Esc twice quickly acts as Ctrl-Esc", E + E, {key::CtrlEsc}},
      {"Esc twice then a letter", E + E + "a", {key::CtrlEsc, 'a'}},
      {"Alt-punctuation: no code", E + ".", {}},
      {"Alt-O alone", E + "O", {key::alt('O')}},
      {"Alt-[ alone: no code", E + "[", {}},
      {"Alt-e acute: no code", E + "\xC3\xA9z", {'z'}},
  });
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  runTable({
      {"unknown CSI", E + "[99~a", {'a'}},
      {"unknown final", E + "[1;5Xa", {'a'}},
      {"mouse report", E + "[<0;12;5M" + "b", {'b'}},
      {"focus in", E + "[I", {}},
      {"bracketed paste mark", E + "[200~", {}},
      {"cursor position report", E + "[?12;4R", {}},
      {"intermediate byte", E + "[1 qc", {'c'}},
      {"unknown SS3", E + "Ozd", {'d'}},
      {"broken by a control byte", E + "[12\r", {key::Enter}},
      {"Linux console, not a key", E + "[[Zk", {'k'}},
  });
}

// A sequence read in pieces decodes exactly as one read does, wherever it is cut.
TEST(KeyDecoder, SplitInputDecodesLikeWholeInput) {
  const std::vector<std::string> inputs = {
      E + "[1;5D",      E + "[15;2~",     E + "[27;5;13~", E + "[13;5u", E + "OP",
      E + "[[B",        "\xE2\x95\x94", E + "x",          E + "\r",     E + "[5^",
      E + E + "[11~", E + "[57413;2u", "a" + E + "[Bz",
  };
  for (const std::string& in : inputs) {
    const std::vector<int> whole = decode(in);
    for (std::size_t cut = 1; cut < in.size(); ++cut) {
      KeyDecoder d;
      d.feed(in.substr(0, cut), 0);
      // The second piece arrives within the Esc delay.
      if (d.pending()) {
        EXPECT_GT(d.msUntilTimeout(0), 20) << show(in) << " cut at " << cut;
      }
      d.expire(10);
      d.feed(in.substr(cut), 20);
      d.expire(20);
      EXPECT_FALSE(d.pending()) << show(in) << " cut at " << cut;
      EXPECT_EQ(drain(d), whole) << show(in) << " cut at " << cut;
    }
    KeyDecoder d;  // and byte by byte, 1 ms apart
    for (std::size_t i = 0; i < in.size(); ++i) d.feed(in.substr(i, 1), static_cast<std::int64_t>(i));
    d.expire(static_cast<std::int64_t>(in.size()));
    EXPECT_EQ(drain(d), whole) << show(in) << " byte by byte";
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder d;
  d.feed(E, 100);
  EXPECT_FALSE(d.hasKey());
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.msUntilTimeout(100), 25);
  EXPECT_EQ(d.msUntilTimeout(110), 15);
  d.expire(124);
  EXPECT_FALSE(d.hasKey()) << "resolved before the delay was over";
  d.expire(125);
  EXPECT_EQ(drain(d), std::vector<int>{key::Esc});
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.msUntilTimeout(200), -1);
}

TEST(KeyDecoder, EscThenLetterAfterTheDelayIsTwoKeys) {
  KeyDecoder d;
  d.feed(E, 0);
  d.expire(30);
  d.feed("x", 40);
  EXPECT_EQ(drain(d), (std::vector<int>{key::Esc, 'x'}));
}

TEST(KeyDecoder, EscPressedTwiceSlowlyIsTwoEscs) {
  KeyDecoder d;
  d.feed(E, 0);
  d.expire(30);
  d.feed(E, 200);
  d.expire(230);
  EXPECT_EQ(drain(d), (std::vector<int>{key::Esc, key::Esc}));
}

TEST(KeyDecoder, KeysBeforeAPendingEscAreDeliveredAtOnce) {
  KeyDecoder d;
  d.feed("ab" + E, 0);
  EXPECT_EQ(drain(d), (std::vector<int>{'a', 'b'}));
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.msUntilTimeout(0), 25);
}

TEST(KeyDecoder, TheDelayCountsFromTheEscNotFromLaterPieces) {
  KeyDecoder d;
  d.feed(E, 0);
  d.feed("[", 20);  // still short of a sequence: Esc [ waits the Esc delay from the Esc
  EXPECT_EQ(d.msUntilTimeout(20), 5);
  d.feed("1", 22);  // now clearly a sequence: the longer wait
  EXPECT_GT(d.msUntilTimeout(30), 25);
  d.feed(";5D", 40);
  EXPECT_EQ(drain(d), std::vector<int>{key::CtrlLeft});
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedAfterItsDelay) {
  KeyDecoder::Options o;
  o.sequenceDelayMs = 100;
  KeyDecoder d(o);
  d.feed(E + "[1;", 0);
  d.expire(99);
  EXPECT_TRUE(d.pending());
  d.expire(100);
  EXPECT_FALSE(d.pending());
  d.feed("5D", 150);  // the late rest is text, as typed
  EXPECT_EQ(drain(d), (std::vector<int>{'5', 'D'}));
}

TEST(KeyDecoder, EscDelayFromTheEnvironment) {
  ::setenv("ESCDELAY", "80", 1);
  EXPECT_EQ(KeyDecoder::escDelayFromEnv(), 80);
  ::setenv("ESCDELAY", "abc", 1);
  EXPECT_EQ(KeyDecoder::escDelayFromEnv(), 25);
  ::setenv("ESCDELAY", "-3", 1);
  EXPECT_EQ(KeyDecoder::escDelayFromEnv(), 25);
  ::unsetenv("ESCDELAY");
  EXPECT_EQ(KeyDecoder::escDelayFromEnv(40), 40);
}

TEST(KeyDecoder, OverlongGarbageNeverBlocksInput) {
  KeyDecoder d;
  d.feed(E + "[" + std::string(200, '1'), 0);
  d.feed("qz", 1);  // q is the garbage's final byte, z is typed
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(drain(d), std::vector<int>{'z'});
}

// Feeds the input in the pieces the cuts give, all within the delays, then lets the input pause
// until nothing pends.
std::vector<int> decodePieces(const std::string& in, const std::vector<std::size_t>& cuts) {
  KeyDecoder d;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    d.feed(in.substr(from, cut - from), 0);
    from = cut;
  }
  d.feed(in.substr(from), 0);
  for (std::int64_t t = 1; d.pending() && t <= 10; ++t) d.expire(t * 10000);
  EXPECT_FALSE(d.pending()) << show(in);
  return drain(d);
}

// The keys of a case in one read, byte by byte, and cut into two or three reads anywhere.
void expectKeysHoweverSplit(const Case& c) {
  const std::string what = std::string(c.form) + ": " + show(c.bytes);
  EXPECT_EQ(decodePieces(c.bytes, {}), c.keys) << what << " in one read";
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < c.bytes.size(); ++i) every.push_back(i);
  EXPECT_EQ(decodePieces(c.bytes, every), c.keys) << what << " byte by byte";
  for (std::size_t a = 1; a < c.bytes.size(); ++a) {
    for (std::size_t b = a; b < c.bytes.size(); ++b) {
      const std::vector<std::size_t> cuts = b == a ? std::vector<std::size_t>{a} : std::vector<std::size_t>{a, b};
      if (decodePieces(c.bytes, cuts) != c.keys) {
        ADD_FAILURE() << what << " cut at " << a << (b == a ? "" : " and " + std::to_string(b));
        return;  // one failure tells enough
      }
    }
  }
}

TEST(KeyDecoder, TerminalRepliesAndOverlongSequencesGiveTheSameKeysHoweverSplit) {
  const std::string ST = E + "\\";
  const std::vector<Case> table = {
      {"OSC colour reply ended by ST", E + "]11;rgb:0000/0000/0000" + ST + "a", {'a'}},
      {"OSC reply ended by BEL", E + "]10;rgb:ffff/ffff/ffff\a" + "b", {'b'}},
      {"OSC title with UTF-8 text", E + "]2;Gr\xC3\xBC\xC3\x9F" + "e\a" + "c", {'c'}},
      {"DCS version reply", E + "P>|XTerm(388)" + ST, {}},
      {"DCS setting reply, then Enter", E + "P1$r0;1m" + ST + "\r", {key::Enter}},
      {"APC graphics reply", E + "_Gi=31;OK" + ST, {}},
      {"PM", E + "^note" + ST + "x", {'x'}},
      {"SOS", E + "Xtext" + ST, {}},
      {"reply between keys", "a" + E + "]11;rgb:1/2/3\a" + E + "[A", {'a', key::Up}},
      {"Esc pressed just before a reply", E + E + "]11;rgb:1/2/3" + ST, {key::Esc}},
      {"reply longer than the limit", E + "]52;c;" + std::string(120, 'Q') + ST + "z", {'z'}},
      {"long reply ended by BEL", E + "P" + std::string(100, '7') + "\a" + "z", {'z'}},
      {"long reply broken off by a key", E + "]" + std::string(100, 'a') + E + "[A", {key::Up}},
      {"Alt-Shift-P, then Enter", E + "P\r", {key::alt('P'), key::Enter}},
      {"Alt-Shift-X, then typing", E + "Xab", {key::alt('X'), 'a', 'b'}},
      {"Esc twice, then Shift-P", E + E + "P", {key::CtrlEsc, 'P'}},
      {"Alt-], typing, then a key", E + "]1x" + E + "[B", {'1', 'x', key::Down}},
      {"key of 62 bytes", E + "[" + std::string(55, '0') + "97;5u", {key::ctrl('A')}},
      {"key sequence longer than the limit", E + "[" + std::string(70, '0') + "97;5u" + "z", {'z'}},
      {"overlong garbage ends at its final byte", E + "[" + std::string(200, '1') + "qz", {'z'}},
      {"overlong garbage broken off by Enter", E + "[" + std::string(100, '1') + "\r", {key::Enter}},
      {"overlong SS3", E + "O" + std::string(80, '5') + "Pz", {'z'}},
  };
  for (const Case& c : table) expectKeysHoweverSplit(c);
}

TEST(KeyDecoder, LongReplyCutOffByAPauseEndsThere) {
  KeyDecoder d;
  d.feed(E + "P" + std::string(100, 'x'), 0);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.msUntilTimeout(0), 500);
  d.expire(499);
  EXPECT_TRUE(d.pending());
  d.expire(500);
  EXPECT_FALSE(d.pending());
  d.feed("ab", 600);  // typed after the pause
  EXPECT_EQ(drain(d), (std::vector<int>{'a', 'b'}));
}

}  // namespace
