#pragma once
// Colours shared by the windows, as 0xBBGGRR; kButtonFace is the system colour
// "button face", which the colour theme resolves.

inline constexpr int kRed = 0x0000B8;
inline constexpr int kDark = 0x000080;
inline constexpr int kBright = 0x0000FF;
inline constexpr int kCaption = 0xCCCCCF;
inline constexpr int kButtonFace = static_cast<int>(0x8000000Fu);
