// The real terminal: the screen drawn with xterm/ANSI sequences, keys read from the terminal's input.
//
// OutputEncoder is the pure part (no file descriptors): it keeps what the terminal shows and turns the
// next wanted grid into the bytes that bring the terminal there. TerminalConsole owns the terminal
// device, its modes, the signals that must restore it, and the key decoder.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/term/console.h"
#include "runtime/term/keydecoder.h"

namespace rt {

// What the terminal shows besides ASCII, by the locale's character set: everything (UTF-8), the
// Latin-1 characters (ISO 8859-1), or ASCII alone. Without UTF-8, box lines go out in the DEC
// line-drawing set (narrow_glyphs.cpp).
enum class Charset { Utf8, Latin1, Ascii };

// The character set of the locale the environment names for LC_CTYPE (LC_ALL, else LC_CTYPE, else
// LANG; unset is the C locale, ASCII). The program's own locale is left as it was.
Charset charsetFromLocale();

// A code page 437 glyph on a terminal without UTF-8: one byte, either in ASCII (or Latin-1) or,
// when lineDrawing, a letter of the DEC line-drawing set.
struct NarrowGlyph {
  unsigned char byte;
  bool lineDrawing;
  bool operator==(const NarrowGlyph&) const = default;
};
NarrowGlyph narrowGlyph(unsigned char cp437, Charset charset);

// Why a terminal of that type (the value of TERM, null when unset) cannot show the screen; "" when
// it can. Unset, empty and "dumb" name terminals without cursor addressing or colours.
std::string terminalTypeProblem(const char* term);

class OutputEncoder {
 public:
  // What the terminal can show; a change forces a full redraw.
  void setCharset(Charset charset);
  Charset charset() const { return charset_; }
  // The terminal's size in rows and columns; a change forces a full redraw.
  void resize(int rows, int cols);
  // Forgets what the terminal shows (after a clear by someone else, a resume): the next grid is sent whole.
  void invalidate();
  // The bytes that make the terminal show the grid and the cursor, inside one synchronized update; empty when
  // nothing changed. On a terminal smaller than the screen, a message asking for a larger one.
  std::string encode(const Grid& wanted, const Cursor& cursor);

  int rows() const { return termRows_; }
  int cols() const { return termCols_; }
  // The terminal cannot show the whole screen: it shows the message instead.
  bool tooSmall() const { return termRows_ < ROWS || termCols_ < COLS; }
  static std::string smallMessage(int rows, int cols);

 private:
  void moveTo(std::string& out, int row, int col, const Grid& wanted);
  void setAttr(std::string& out, unsigned char attr);
  void writeRow(std::string& out, const Grid& wanted, int r);
  std::string small();
  void putGlyph(std::string& out, unsigned char ch);
  bool putGlyphAsIs(std::string& out, unsigned char ch) const;

  int termRows_ = ROWS;
  int termCols_ = COLS;
  Grid shown_{};
  bool shownValid_ = false;  // shown_ is what the terminal has
  bool smallShown_ = false;  // the too-small message for this size is up
  int curRow_ = 0, curCol_ = 0;  // 1-based terminal cursor; 0 = not known
  int fg_ = -1, bg_ = -1, blink_ = -1;  // SGR state in DOS colours; -1 = not known / default
  int cursorVisible_ = -1;
  Charset charset_ = Charset::Utf8;
  bool lineDrawing_ = false;  // the DEC line-drawing set is in G0 (only within a frame)
};

// The terminal's input ended (hang-up): the program should unwind and end.
struct TerminalClosed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TerminalConsole : public Console {
  struct OpenKey {
    explicit OpenKey() = default;
  };

 public:
  // Takes over the terminal at path (normally the controlling terminal): raw mode, alternate screen,
  // application keypad, extended key reporting, signal handlers that restore it. Throws
  // std::runtime_error with a message fit for the user when there is none ("no terminal: ...").
  // The character set it draws and reads text in follows the locale (charsetFromLocale). Only one
  // may be open at a time. A signal that ends the program gives the terminal back and then goes on
  // to the handler that was there before (a sanitizer's, say) or to its default action; an ending
  // signal that was ignored before stays ignored.
  static std::unique_ptr<TerminalConsole> open(const char* path = "/dev/tty");
  explicit TerminalConsole(OpenKey) {}  // only open() can make one
  ~TerminalConsole() override;  // gives the terminal back as it was

  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void present(const Grid& grid, const Cursor& cursor) override;
  int readKey(int timeoutMs) override;
  void beep() override;

  // Gives the terminal back now (also done by the destructor, exit and fatal signals), and the signals
  // their earlier handlers where the console's are still in place. Idempotent.
  void restore();

 private:
  void handleWakeups();
  int takeKey();
  void writeAll(const std::string& s);
  void readSize();

  int fd_ = -1;
  KeyDecoder decoder_;
  OutputEncoder enc_;
  Grid last_{};
  Cursor lastCursor_{};
  bool havePresented_ = false;
};

// Files that are removed when a signal ends the program, since the program's own end, which removes
// them, is not reached then: the report text file and the extension-module loader's temporary store.
// Each kind has one place; an empty path removes nothing.
enum class SignalEndFile { Report, ModuleStore };
void removeOnSignalEnd(const std::string& path, SignalEndFile which = SignalEndFile::Report);

}  // namespace rt
