// The keyed-file side of the keyed-file benchmarks, the same on both back ends: each takes the file
// (100,000 records of 690 bytes, one key) and its key values, and reads through a KeyedFile.
#pragma once
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_fail.h"
#include "runtime/files/errors.h"
#include "runtime/keyed/keyedfile.h"

namespace kz7bench {

constexpr int kRecords = 100000;
constexpr int kLength = 690;

// Every record in key order, one next() after the other.
inline void keyOrder(benchmark::State& state, const rt::FileDef& def) {
  unsigned char buf[kLength] = {};
  rt::KeyedFile f(def, buf);
  f.open();
  if (rt::errorCode() != 0) failed(std::string("open ") + def.path + ": " + rt::errorText());
  for (auto _ : state) {
    int n = 0;
    f.setStart(1);
    for (f.next(); rt::errorCode() == 0; f.next()) ++n;
    if (n != kRecords) failed("key order: " + std::to_string(n) + " of " + std::to_string(kRecords) + " records read");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Positioning at a key value and reading the record there.
inline void position(benchmark::State& state, const rt::FileDef& def, const std::vector<std::string>& names) {
  unsigned char buf[kLength] = {};
  rt::KeyedFile f(def, buf);
  f.open();
  if (rt::errorCode() != 0) failed(std::string("open ") + def.path + ": " + rt::errorText());
  std::mt19937 gen(1);
  for (auto _ : state) {
    std::memcpy(buf, names[gen() % kRecords].data(), 20);
    f.set(1);
    f.next();
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

inline void byNumber(benchmark::State& state, const rt::FileDef& def) {
  unsigned char buf[kLength] = {};
  rt::KeyedFile f(def, buf);
  f.open();
  if (rt::errorCode() != 0) failed(std::string("open ") + def.path + ": " + rt::errorText());
  std::mt19937 gen(2);
  for (auto _ : state) {
    f.get(1 + gen() % kRecords);
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

// Opening the file, as every station does at start, with every check of the file.
inline void open(benchmark::State& state, const rt::FileDef& def) {
  unsigned char buf[kLength] = {};
  rt::KeyedFile f(def, buf);
  for (auto _ : state) {
    f.open();
    if (rt::errorCode() != 0) failed("open: " + rt::errorText());
    f.close();
  }
}

// A list page: position at a value and read 20 records forward.
inline void page(benchmark::State& state, const rt::FileDef& def, const std::vector<std::string>& names) {
  unsigned char buf[kLength] = {};
  rt::KeyedFile f(def, buf);
  f.open();
  if (rt::errorCode() != 0) failed(std::string("open ") + def.path + ": " + rt::errorText());
  std::mt19937 gen(3);
  for (auto _ : state) {
    std::memcpy(buf, names[gen() % kRecords].data(), 20);
    f.set(1);
    for (int i = 0; i < 20; ++i) f.next();
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetItemsProcessed(state.iterations() * 20);
}

}  // namespace kz7bench
