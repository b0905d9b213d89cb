// A memory card on disk: rewritten atomically, its original kept beside it first. The card
// write-back of every host and vmu-card go through here.
//
// A backup is trusted only when this program made it for this card: ".NAME.backup" beside the
// card records the backup's name, the FNV-1a of its bytes and of the card as last written.
// A .bak that the record does not vouch for (one of an earlier card of the same name, or one
// put there) is left alone, and the card's original goes to NAME.bak-2, -3, ... instead.
#pragma once

#include <cstdint>
#include <string>

// Rewrites the card at path with card (131072 bytes); original is the card as it is on disk
// now. Its original is kept first (as PATH.bak, or the next free PATH.bak-N), unless the record
// shows a backup of this card already there; the card is left alone when the backup cannot be
// written. *backed_up is set once the backup is in place. A backup under another name than
// PATH.bak is told in *note. False with the reason in *why.
bool write_card(const std::string& path, const uint8_t* original, const uint8_t* card,
                bool* backed_up, std::string* why, std::string* note = nullptr);
// Why the file at path must not be written back, or "" when it may: its owner made it
// read-only, or it has other hard links (which a new file put in its place would part from).
std::string write_back_refusal(const std::string& path);
