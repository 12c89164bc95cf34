#pragma once

#include <string>

// The two adverts the sandbox member site serves, drawn in code so no binary file ships.
namespace zelmoro::sandbox {

inline constexpr int ADVERT_SIZE = 88;

// An 8-bit RGB PNG, ADVERT_SIZE square.
std::string advert_png();

// An endlessly looping GIF89a of ADVERT_FRAMES frames, ADVERT_FRAME_DELAY_CS hundredths of a
// second each, ADVERT_SIZE square.
inline constexpr int ADVERT_FRAMES = 4;
inline constexpr int ADVERT_FRAME_DELAY_CS = 40;
std::string advert_gif();

}  // namespace zelmoro::sandbox
