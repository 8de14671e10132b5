// Keys as the program asks for them: wait for one, look at type-ahead, and the key that ended the
// last accept or wait. Waiting for a key first shows the screen.
#pragma once

namespace rt {

int askKey();        // waits for one key
int peekKey();       // the next waiting key without taking it, 0 when none
int keycode();       // the key that ended the last accept or askKey (0 right after a screen opened)
void setKeycode(int k);

namespace detail {
int nextKey();          // a key looked at by peekKey, else shows the screen and waits for one
void resetKeyboard();   // no key code, no key looked at
}  // namespace detail

}  // namespace rt
