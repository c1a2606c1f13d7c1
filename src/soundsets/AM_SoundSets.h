#pragma once
// What the sound-set library hands the editor at start-up.

namespace AM_SoundSets {
// Fills the view manager's receiver factory and the controls' "Install Soundset..." entry.
void registerControlTypes();
}  // namespace AM_SoundSets
