// Player-facing texts as English/Russian pairs, chosen by the Localization byte on every frame.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrava::localization {

struct Text {
  std::string_view en;
  std::string_view ru;
};

// 1 is Russian; every other value reads as English.
inline std::string_view pick(uint8_t language, Text text) { return language == 1 ? text.ru : text.en; }

// The buttons of the copy-and-paste windows (script and secret) and of every screen's way back.
inline constexpr Text kBack{"<..", "<.."};
inline constexpr Text kCopy{"Copy", "Скопировать"};
inline constexpr Text kPaste{"Paste", "Вставить"};
inline constexpr Text kPasteClipboard{"Paste from clipboard", "Вставить из буфера обмена"};
inline constexpr Text kOk{"Ok", "Ок"};
inline constexpr Text kCancel{"Cancel", "Отмена"};

}  // namespace kestrava::localization
