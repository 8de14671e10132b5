// Time per accept pass on the headless screen: a form of 22 entry fields (the size of the printer
// form) where each pass types a character and completes one field, and a menu pass.
#include <benchmark/benchmark.h>

#include <cstring>

#include "runtime/screen/headless.h"
#include "runtime/screen/screen.h"

namespace {

void BM_AcceptEntryField(benchmark::State& state) {
  rt::resetScreens();
  rt::HeadlessConsole hb;
  static char texts[22][60];
  std::memset(texts, ' ', sizeof texts);
  rt::ScreenDef d;
  d.row = 3;
  d.col = 1;
  d.rows = 23;
  d.attr = 0x1F;
  d.fields.push_back(rt::hidden(20, 56));
  for (int i = 0; i < 21; ++i)
    d.fields.push_back(rt::entry(4 + i % 14, i < 14 ? 27 : 50, "@s20", rt::var(texts[i]), "", 60));
  rt::Screen s(d);
  s.accept();
  for (auto _ : state) {
    hb.key('7').key(rt::key::Backspace).key(rt::key::Enter);
    benchmark::DoNotOptimize(s.accept());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AcceptEntryField);

void BM_AcceptMenuMove(benchmark::State& state) {
  rt::resetScreens();
  rt::HeadlessConsole hb;
  int choice = 0;
  rt::ScreenDef d;
  d.attr = 0x1F;
  rt::Field m = rt::menu({{12, 30, " One "}, {13, 30, " Two "}, {14, 30, " Three "}, {15, 30, " Quit "}}, 0x5F, 0x71);
  m.index = &choice;
  d.fields = {rt::zeroWidth(25, 58), rt::zeroWidth(25, 58), m};
  rt::Screen s(d);
  s.accept();
  s.accept();
  for (auto _ : state) {
    hb.key(rt::key::Down).key(rt::key::Up).key(rt::key::Enter);
    benchmark::DoNotOptimize(s.accept());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AcceptMenuMove);

}  // namespace

BENCHMARK_MAIN();
