#ifndef PDTM_BOXCACHE_P_H
#define PDTM_BOXCACHE_P_H

#include "model_p.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace pdtm {

class SavedSets;

// What a box tells the caches kept of it (the indexes) and asks of them: the box knows nothing
// else of their inside. Every call comes with the box's lock held.
class BoxCache
{
public:
    // A card was written, changed or deleted.
    virtual void cardChanged(uint16_t id) = 0;
    // After cardChanged: the card this process just wrote, as it now is.
    virtual void cardWritten(uint16_t id, const Card &card) = 0;
    // The box's item table changed: nothing copied of an item holds any more.
    virtual void itemsChanged() = 0;
    // The box's state was read anew from its file: every card may have changed.
    virtual void reloaded() = 0;
    // The box's file is about to be rewritten with the same cards (a collection): true when the
    // cache is in step with the box and so stays true of the new file.
    virtual bool rewriting() = 0;
    // The rewrite is done; the caches that were in step take the new file's stamp.
    virtual void rewritten() = 0;
    // The box is about to be let go (no handle holds it): what is worth keeping goes to the
    // cache's file, where the next open finds it.
    virtual void closing() = 0;
    // The box was let go: the cache lets go of its memory and descriptors.
    virtual void released() = 0;
    // A card's value of an item as the cache holds it, when it is the card's current one.
    virtual bool copiedValue(uint16_t id, const Name &item, std::string_view &out) = 0;
    // The category sets of item the cache's file keeps for a state of the box, with the cards
    // changed since; null when it keeps none that fits.
    virtual SavedSets *categorySets(int item, std::vector<uint16_t> &changed) = 0;

protected:
    ~BoxCache() = default;
};

} // namespace pdtm

#endif
