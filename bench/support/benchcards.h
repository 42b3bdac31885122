#ifndef OZBENCH_BENCHCARDS_H
#define OZBENCH_BENCHCARDS_H

#include <pdtm/pdtm.h>

#include <cstddef>
#include <string>

namespace OzBench {

// The text of item name ("FULL", "CPNY", "TEL1", "MAL1", "HSTR" or "MEM1") on address-book card
// i; its key spreads the cards over the name order. Empty for another name.
std::string addressText(const char *name, int i);

// Writes text into the item name ("FULL") of the box's work card.
void writeWorkText(DtmHandle h, const char *name, const std::string &text);

// Adds address-book card i to the open box h, straight through the library: the texts of
// card i for the count items given (in that order; any of "FULL", "CPNY", "TEL1", "MAL1",
// "HSTR", "MEM1"), then category in "CTGR" unless it is 0.
void addAddressCard(DtmHandle h, int i, const char *const *items, std::size_t count, unsigned char category = 0);

} // namespace OzBench

#endif
