// kestrava_pilot: flies a level along a waypoint file and writes the flight as a normalized-form script.
#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kestrava_pilot/pilot.hpp"
#include "tools/kestrava_sim/kestrava_sim.hpp"

namespace {

// Turns a level and a waypoint file into a flight script on the command line. Arguments are read
// first, then the level and the waypoints, and each failure ends the run with its own message
// before any flying starts. The flight itself happens in fly; its script is then replayed from a
// fresh start, and only a replay that finishes at the same tick earns the cut script and exit code
// 0. Script and report go to separate streams, so standard output can be piped. Exit code 2 means
// bad arguments, 1 an input or output file that failed, 3 a flight without a confirmed finish.
constexpr std::string_view kUsage =
    "usage: kestrava_pilot [options] LEVEL WAYPOINTS\n"
    "  LEVEL      a built-in level id, or the path of a level JSON file\n"
    "  WAYPOINTS  a waypoint file: one \"x y [r=R] [v=V] [clear=C] [land] [hold=T] [drift=V]\" per line\n"
    "  --out FILE        write the script there instead of standard output\n"
    "  --block N         ticks per engine decision, at least 10 (default 10)\n"
    "  --depth D         blocks looked ahead per decision (default 3)\n"
    "  --start-wait N    ticks with both engines off before flying (default 0)\n"
    "  --max-ticks N     give up after N ticks (default 20000)\n"
    "  --waypoint-ticks N  give up when one waypoint takes longer (default 3000)\n"
    "  --no-shadows      fly only the script itself, not also its one-tick variants (faster, less forgiving)\n"
    "A finished flight writes the normalized form cut at the finish tick and exits with 0; an unfinished\n"
    "one writes the whole flight so far and exits with 3. The report goes to standard error.\n";

// The whole text must be a number that fits 32 bits: "12x" stops early at the x, and "-5", "+5",
// an empty text and 4294967296 fail too.
bool parse_count(std::string_view text, uint32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  kestrava_pilot::PilotOptions options;
  std::string out_path;
  // The views point into argv, which lives as long as main, so nothing needs copying.
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--no-shadows") {
      options.shadows = false;
      continue;
    }
    // The numeric options differ only in the field they fill, so a pointer to that field lets them
    // share the code below; null means the argument is not one of them.
    uint32_t* target = a == "--block"            ? &options.block
                       : a == "--depth"          ? &options.depth
                       : a == "--start-wait"     ? &options.start_wait
                       : a == "--max-ticks"      ? &options.max_ticks
                       : a == "--waypoint-ticks" ? &options.waypoint_ticks
                                                 : nullptr;
    if (target || a == "--out") {
      if (i + 1 >= argc) {
        std::cerr << "kestrava_pilot: " << a << " needs a value\n" << kUsage;
        return 2;
      }
      // Advancing i here keeps the value from being read as an argument of its own on the next
      // round.
      const std::string_view v = argv[++i];
      if (a == "--out") {
        out_path = v;
      } else if (!parse_count(v, *target)) {
        std::cerr << "kestrava_pilot: " << a << " needs a whole number\n" << kUsage;
        return 2;
      }
      continue;
    }
    // Unknown options land here as well, so a misspelled flag next to the level and the waypoint
    // file makes three entries and fails the count below.
    positional.push_back(a);
  }
  // Checked after the loop, because options may come in any order around the two paths. Cost grows
  // fast with depth: four engine choices per block mean up to 4 + 16 + 64 = 84 tried blocks per
  // decision at depth 3, and 340 at depth 4, before the shadow runs are added.
  if (positional.size() != 2 || options.block < 10 || options.depth < 1) {
    std::cerr << "kestrava_pilot: expected a level and a waypoint file (block >= 10, depth >= 1)\n" << kUsage;
    return 2;
  }

  std::variant<gameplay_sim::Level, std::string> level = kestrava_sim::load_level(positional[0]);
  if (auto* e = std::get_if<std::string>(&level)) {
    std::cerr << "kestrava_pilot: " << *e << "\n";
    return 1;
  }
  std::ifstream in{std::string(positional[1])};
  if (!in) {
    std::cerr << "kestrava_pilot: cannot open the waypoint file \"" << positional[1] << "\"\n";
    return 1;
  }
  std::ostringstream text;
  // An empty file gives an empty text, which parse_waypoints answers with "no waypoints".
  text << in.rdbuf();
  auto waypoints = kestrava_pilot::parse_waypoints(text.str());
  if (auto* e = std::get_if<std::string>(&waypoints)) {
    std::cerr << "kestrava_pilot: " << positional[1] << ": " << *e << "\n";
    return 1;
  }

  const gameplay_sim::Level& lv = std::get<gameplay_sim::Level>(level);
  const auto& wps = std::get<std::vector<kestrava_pilot::Waypoint>>(waypoints);
  const kestrava_pilot::FlightResult r = kestrava_pilot::fly(lv, wps, options);

  std::string script;
  // Stays 3 unless the replay below confirms the finish.
  int code = 3;
  if (r.finish_tick) {
    // A fresh run of the written script must finish where the flight did.
    const std::optional<uint32_t> check = kestrava_pilot::finish_tick_of(lv, r.script, *r.finish_tick + 1000);
    // Holds nothing when the cut at the finish leaves a last step too short to be read back.
    const std::optional<std::string> cut = kestrava_pilot::solution_text(r.script, *r.finish_tick);
    // Both ticks must be equal, not merely present: for a finish at 1234 the replay may run to
    // 2234, so one that finishes at 1240 is found and still turned down.
    if (check == r.finish_tick && cut) {
      script = *cut;
      code = 0;
    } else {
      std::cerr << "kestrava_pilot: the flight finished but its script does not replay to the same finish\n";
      // The largest tick as the cut keeps the whole flight, so there is something to look at even
      // without a valid solution.
      script = r.script.to_norm_string(0xFFFFFFFFu);
    }
  } else {
    script = r.script.to_norm_string(0xFFFFFFFFu);
  }
  std::cerr << lv.name << ": " << r.message << "; waypoints " << r.waypoints_reached << " of " << wps.size()
            << ", crystals " << r.crystals_collected << " of " << r.crystals_total;
  if (r.finish_tick) std::cerr << ", finish tick " << *r.finish_tick;
  std::cerr << ", " << r.script.step_count() << " steps\n";

  if (out_path.empty()) {
    std::cout << script << "\n";
  } else {
    // Binary mode keeps the newline a single byte on every platform.
    std::ofstream o(out_path, std::ios::binary | std::ios::trunc);
    o << script << "\n";
    // A file that could not be opened also fails the write, so one test covers both; code 1 then
    // replaces the flight's own result.
    if (!o) {
      std::cerr << "kestrava_pilot: cannot write \"" << out_path << "\"\n";
      return 1;
    }
  }
  return code;
}
