// The tutorial level: one box platform to start from, one crystal and one exit.
#include "krlevels/tutorial.hpp"

#include "krlevels/level_set.hpp"

namespace krlevels {

namespace {

// Holds the tutorial as JSON text and turns it into a Level on request. Lengths are whole
// thousandths, so the box centred at y 0 with half height 500 has its top at 0.5, and the start at
// y 2030 lies 1.53 above that.
constexpr std::string_view kTutorial = R"({
    "id": "2WhtPhjVtV1qbvmxDwoCot",
    "name": "Tutorial 1",
    "rocket": {
        "t": {
            "x": {
                "value": -5021
            },
            "y": {
                "value": 2030
            }
        },
        "r": {
            "value": 0
        }
    },
    "items": [
        {
            "_t": "level-exit",
            "x": {
                "value": 2929
            },
            "y": {
                "value": 3071
            }
        },
        {
            "_t": "crystal",
            "x": {
                "value": -1015
            },
            "y": {
                "value": 3987
            }
        },
        {
            "_t": "box-platform",
            "iso": {
                "t": {
                    "x": {
                        "value": -5000
                    },
                    "y": {
                        "value": 0
                    }
                },
                "r": {
                    "value": 0
                }
            },
            "size": {
                "hw": {
                    "value": 500
                },
                "hh": {
                    "value": 500
                }
            }
        }
    ]
}
)";

}  // namespace

// The view points at a string literal, so it stays valid for the whole run of the program.
std::string_view tutorial_text() { return kTutorial; }

// Each caller gets its own Level by value.
gameplay_sim::Level tutorial_level() { return built_in_level_from_text(kTutorial); }

}  // namespace krlevels
