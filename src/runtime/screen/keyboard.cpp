#include "runtime/screen/keyboard.h"

#include "runtime/screen/display.h"

namespace rt {

namespace {
int g_keycode = 0;
int g_lookahead = 0;  // a key taken from the console by peekKey and not yet asked for
}  // namespace

namespace detail {

int nextKey() {
  if (g_lookahead != 0) {
    int k = g_lookahead;
    g_lookahead = 0;
    return k;
  }
  console().present(grid(), cursor());
  for (;;) {
    int k = console().readKey(-1);
    if (k != 0) return k;
  }
}

void resetKeyboard() {
  g_keycode = 0;
  g_lookahead = 0;
}

}  // namespace detail

int askKey() {
  g_keycode = detail::nextKey();
  return g_keycode;
}

int peekKey() {
  if (g_lookahead == 0) g_lookahead = console().readKey(0);
  return g_lookahead;
}

int keycode() { return g_keycode; }
void setKeycode(int k) { g_keycode = k; }

}  // namespace rt
