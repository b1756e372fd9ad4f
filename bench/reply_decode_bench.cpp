// Decoding the worst replies a server can send within the 8 MiB body limit: time, and the peak memory
// the decode adds above what was held before it ("peak_bytes", from the process's peak resident size,
// reset before each measured decode). Each reply runs twice: read without limits (how every reply was
// read before the reply limits) and through the client's own reply decoder.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "gameplay_sim/messages/encoders/json.hpp"
#include "gameplay_sim/messages/encoders/zel.hpp"
#include "krclient/http/fetch.hpp"
#include "krclient/messages/encoders/json.hpp"
#include "krclient/messages/value_type.hpp"

namespace {

namespace msg = krclient::messages;
namespace json = gameplay_sim::messages::json;
using Top = std::vector<msg::UserRank>;

// Kibibytes of the process's peak resident size ("VmHWM"), or of its current size ("VmRSS").
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size() + 1));
  }
  return 0;
}

// Lowers the peak resident size to the current one, so the next peak is the decode's own.
void reset_peak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string wrap(const std::string& list) { return "{\"_t\":\"ok\",\"value\":" + list + "}"; }

// A list of empty objects filling the body limit: the most values per byte.
std::string empty_objects() {
  std::string list = "[";
  while (list.size() + 8 < krclient::http::max_reply_body - 32) list += "{},";
  list += "{}]";
  return wrap(list);
}

// A well-formed leaderboard of 100 000 entries (about 6 MB).
std::string long_top() {
  std::string list = "[";
  for (int i = 1; i <= 100'000; ++i) {
    if (i > 1) list += ',';
    list += "{\"rank\":" + std::to_string(i) + ",\"solution\":null,\"tick-count\":" + std::to_string(1000 + i) +
            ",\"user\":\"player-" + std::to_string(i) + "\"}";
  }
  return wrap(list + "]");
}

// The most a reply may hold and still be read: 10 000 entries with extra members up to the value limit.
std::string largest_accepted() {
  std::string list = "[";
  for (int i = 1; i <= 10'000; ++i) {
    if (i > 1) list += ',';
    list += "{\"rank\":" + std::to_string(i) + ",\"solution\":null,\"tick-count\":" + std::to_string(1000 + i) +
            ",\"user\":\"player-" + std::to_string(i) + "\"";
    for (int k = 0; k < 9; ++k) list += ",\"x" + std::to_string(k) + "\":" + std::to_string(k);
    list += '}';
  }
  return wrap(list + "]");
}

const std::string& body(int which) {
  static const std::string bodies[] = {empty_objects(), long_top(), largest_accepted()};
  return bodies[which];
}

// What every reply went through before the limits: an unbounded read, then the decode.
bool decode_unbounded(const std::string& text) {
  const auto type = msg::encoders::json::reply_type<Top>();
  gameplay_sim::messages::DecodeContext ctx{type, json::parse_text(text), msg::value_type::registry()};
  return gameplay_sim::messages::zel::decode_context(ctx, msg::encoders::zel::decode_result<Top>).has_value();
}

bool decode_bounded(const std::string& text) { return msg::encoders::json::decode_reply<Top>(text).has_value(); }

template <bool Bounded>
void BM_reply_decode(benchmark::State& state) {
  const std::string& text = body(static_cast<int>(state.range(0)));
  long peak_kib = 0;
  bool decoded = false;
  for (auto _ : state) {
    reset_peak();
    const long before = status_kib("VmRSS:");
    decoded = Bounded ? decode_bounded(text) : decode_unbounded(text);
    peak_kib = std::max(peak_kib, status_kib("VmHWM:") - before);
  }
  state.counters["peak_bytes"] = static_cast<double>(peak_kib) * 1024.0;
  state.counters["body_bytes"] = static_cast<double>(text.size());
  state.counters["decoded"] = decoded ? 1.0 : 0.0;
}

// 0: 8 MiB of empty objects; 1: 100 000 entries; 2: the largest reply the limits let through.
BENCHMARK_TEMPLATE(BM_reply_decode, false)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_reply_decode, true)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
