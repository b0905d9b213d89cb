// A memory card on disk: rewritten atomically, its original kept once beside it as NAME.bak.
// The card write-back of every host and vmu-card go through here.
#pragma once

#include <cstdint>
#include <string>

// Rewrites the card at path with card (131072 bytes). Its original is kept as PATH.bak first,
// unless *backed_up says that is done or a .bak is there; the card is left alone when the .bak
// cannot be written. False with the reason in *why.
bool write_card(const std::string& path, const uint8_t* original, const uint8_t* card,
                bool* backed_up, std::string* why);
