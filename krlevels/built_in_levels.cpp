// The play order of the built-in levels and the set read from their texts.
#include "krlevels/built_in_levels.hpp"

namespace krlevels {

namespace {

// Keep in step with KR_LEVEL_IDS in CMakeLists.txt, which embeds the texts in this order.
constexpr std::string_view kIds[] = {
    "0y2eiDKGcm39Dr2u5rz5Bt", "3l41ID4ekQfH4KpXNr0R9y", "3XVAsNxD1wvorvnPF5Tnv6", "7gozDFXL4AKdKIkSZWG1bc",
    "5kCTVEJDXnxrQF4P2QF1O5", "1U3CbzfD9RP5vC6zHEVFh7", "5GmYypClzGsYQcCiL3zSR2", "5L0pM1ZVHE3mV0f5l6681Q",
    "7Ax4hNDLHuccq3GTNGn6rP", "6woQoL7Wzp13FR4qeqbC8x", "1TjFAUvjtQ3sltbL7IG9KO", "55BBcK02G3r7eL0c4JsgZ4",
    "12S2mBBJ3oSlN3klHP7abU",
};

}  // namespace

std::span<const std::string_view> built_in_level_ids() { return kIds; }

LevelSet built_in_levels() { return level_set_from_texts(built_in_level_texts()); }

}  // namespace krlevels
