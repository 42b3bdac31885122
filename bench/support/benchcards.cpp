/*
 * Fills an address-book box with made-up cards whose texts follow from the card number alone, so
 * repeated runs get the same data. addAddressCard assembles each card in the work card through
 * writeWorkText, then copies it to a card of its own.
 */
#include "benchcards.h"

#include <cstring>

namespace OzBench {

std::string addressText(const char *name, int i)
{
    // Neighbouring cards get keys far apart: 126 gives 997794, and 127 wraps round to 5710.
    const std::string key = std::to_string((i * 7919) % 1000003);
    if (std::strcmp(name, "FULL") == 0)
        return "Person " + key;
    if (std::strcmp(name, "CPNY") == 0)
        return "Company " + std::to_string(i % 997);
    if (std::strcmp(name, "TEL1") == 0)
        return "+81-3-" + key;
    if (std::strcmp(name, "MAL1") == 0)
        return "person" + key + "@example.com";
    if (std::strcmp(name, "HSTR") == 0)
        return std::to_string(i % 300) + " Sakura-dori, Chiyoda";
    if (std::strcmp(name, "MEM1") == 0)
        return "met at conference " + std::to_string(i % 50);
    return std::string();
}

void writeWorkText(DtmHandle h, const char *name, const std::string &text)
{
    // name needs at least four characters. The text is passed by length, without its NUL.
    DtmCardRef ref{DTM_CARD_WORK, {name[0], name[1], name[2], name[3]}};
    _CardWrite(h, &ref, text.data(), text.size());
}

void addAddressCard(DtmHandle h, int i, const char *const *items, std::size_t count, unsigned char category)
{
    unsigned short work = DTM_CARD_WORK;
    _CardCreate(h, &work);
    for (std::size_t item = 0; item < count; ++item)
        writeWorkText(h, items[item], addressText(items[item], i));
    if (category != 0) {
        DtmCardRef ctgr{DTM_CARD_WORK, {'C', 'T', 'G', 'R'}};
        _CardWrite(h, &ctgr, &category, 1);
    }
    unsigned short id = 0;
    _CardCopy(h, DTM_CARD_WORK, &id);
    // The copy has to come first, since this removes its source.
    _CardDelete(h, DTM_CARD_WORK);
}

} // namespace OzBench
