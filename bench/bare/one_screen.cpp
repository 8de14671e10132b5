// The floor for starting the program: a bare full-screen program that does only what every
// full-screen program must before its first screen, with nothing but the C library. It puts the
// terminal into raw mode on the alternate screen, draws the opening screen's texts in their colours
// in one write, waits for one key, and restores the terminal. The start-up benchmark times it side
// by side with the program.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

void put(std::string& out, int row, int col, const char* text, const char* sgr) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  out += sgr;
  out += text;
}

}  // namespace

int main() {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return 1;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return 1;
  termios raw = saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &raw);

  // White on blue, light magenta on blue: the opening screen's two colours.
  const char* white = "\x1b[0;97;44m";
  const char* magenta = "\x1b[0;95;44m";
  std::string upper, lower;
  for (int i = 0; i < 80; ++i) {
    upper += "\xe2\x96\x80";
    lower += "\xe2\x96\x84";
  }
  std::string out = "\x1b[?1049h\x1b[?25l\x1b[0;97;44m\x1b[2J";
  put(out, 1, 35, "PRINTER SETUP", white);
  put(out, 2, 1, upper.c_str(), magenta);
  put(out, 8, 28, "Printer Driver Maintenance", white);
  put(out, 10, 21, "This program is  used to  define printer", white);
  put(out, 11, 21, "drivers. The information  needed in this", white);
  put(out, 12, 21, "program  about your printer can be found", white);
  put(out, 13, 21, "in the printer manual.", white);
  put(out, 24, 1, lower.c_str(), magenta);
  put(out, 25, 1, "ENTER", white);
  put(out, 25, 7, "Continue", magenta);
  put(out, 25, 73, "ESC", white);
  put(out, 25, 77, "Quit", magenta);
  if (::write(fd, out.data(), out.size()) < 0) return 1;

  char key = 0;
  while (::read(fd, &key, 1) < 0) {
  }
  const char* restore = "\x1b[0m\x1b[?25h\x1b[?1049l";
  if (::write(fd, restore, std::strlen(restore)) < 0) return 1;
  ::tcsetattr(fd, TCSANOW, &saved);
  ::close(fd);
  return 0;
}
