// The game's name for the client's outcome reducer: a reply passes, a failure or server error becomes
// nothing with one ERROR line under "kestrava::or_none".
#pragma once

#include "krclient/or_none.hpp"

namespace kestrava::or_none {

using krclient::or_none::or_none;

}  // namespace kestrava::or_none
