#pragma once

#include <cstdint>

// A pixel or cell rectangle whose right and bottom edges are exclusive, so that
// Width() is right - left as the layout arithmetic expects (unlike QRect).
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    constexpr std::int32_t Width() const { return right - left; }
    constexpr std::int32_t Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};
