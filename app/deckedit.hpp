// Rewriting one number of a deck: the card is read with the format it was
// read with by the deck reader, the value is changed, and the card is written
// back with the same format. The deck reader's card marks say where the cards
// are (cards/marks.hpp).
#pragma once

#include <string>
#include <vector>

#include "cards/marks.hpp"

namespace korv::app {

// The deck as card images (lines without their line ends).
std::vector<std::string> split_deck(const std::string& text);
std::string join_deck(const std::vector<std::string>& cards);

// Reads item `item` (0-based, counted over the data descriptors of the
// card's format) of the card. Returns false when the card has no such item.
bool read_field(const std::string& card, const std::string& format, int item, double& value);

// Rewrites item `item` of the card with `value` through the card's format.
// The other items keep their values (checked by reading the new card again;
// columns past the format's record are kept as they were). On success the
// card is replaced and `stored` holds the value as the new card reads back
// (the format's precision); on failure `error` says why and the card is kept.
bool rewrite_field(std::string& card, const std::string& format, int item, double value, double& stored,
                   std::string& error);

// Same on a deck, at the card of a mark.
bool rewrite_marked(std::vector<std::string>& deck, const cards::CardMark& mark, int item, double value,
                    double& stored, std::string& error);

}  // namespace korv::app
