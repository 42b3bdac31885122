#ifndef OZ_OZCATEGORIES_P_H
#define OZ_OZCATEGORIES_P_H

#include <oz/ozcategories.h>
#include <oz/ozpdatamanager.h>

#include <QByteArray>

#include <memory>

namespace OzCategory {

class OzCategoriesPrivate
{
public:
    explicit OzCategoriesPrivate(const char *path);

    // Opens the box for one call when it is not open, and closes it at the end.
    class Session
    {
    public:
        explicit Session(OzPDtm::OzPDataManager &manager);
        ~Session();
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;
        void end();

    private:
        OzPDtm::OzPDataManager &m_manager;
        bool m_ended = false;
    };

    // The category card of an id or a label; 0 for none.
    unsigned long search(int id);
    unsigned long search(const QString &label);
    // A free id, or 0 when all are taken.
    int newId();
    // Writes the items of the card being edited; false at the first write that fails.
    bool write(const QString &label, int id, unsigned int colour, bool system);
    int add(const QString &label, bool system);
    // The card's "SCTG" id; 0 when it cannot be read.
    int idOfCard(unsigned long card);
    // Whether a card holds bit 0x80 of "TYPE"; true when the byte cannot be read.
    bool isSystemCard(unsigned long card);
    static bool isUnfiled(const QString &label);

    // Whether the device's store may still hold the id: false only when it surely does not.
    static bool mayHold(int id);

    QByteArray boxPath;
    std::unique_ptr<OzPDtm::OzPDataManager> manager;
    // The store's searches visit every card, whatever its attribute byte.
    unsigned char mask = 0;
};

} // namespace OzCategory

#endif
